#pragma once
// The app's colours, as 0xRRGGBB values for XColorWithHex and the drawn
// pictures: every colour more than two places use is named here once.
// Colours of one place alone stay beside it. White and black as colours are
// ui::Color::white() and ui::Color::black(); the values below are for the
// places that take a number.
//
// Header only: the picture generator (tools/imagegen) draws the bundle's
// pictures in these colours without linking the kit.

namespace palette {

inline constexpr int kWhite = 0xFFFFFF;
inline constexpr int kBlack = 0x000000;

// Greens.
inline constexpr int kBrandGreen = 0x66CD0E;         // buttons, accents, highlighted words
inline constexpr int kBrandGreenVariant = 0x66CE0E;  // one step off in green: progress, settings title, share
inline constexpr int kCommunityGreen = 0x57C70E;     // the community's icons, the feedback chat's own bubbles
inline constexpr int kCommunityGreenPressed = 0x3F9A08;
inline constexpr int kKeywordGreen = 0x54CA00;       // a card's key word and its frame
inline constexpr int kAnswerGreen = 0x65DB09;        // a question card's right answer
inline constexpr int kPathGreen = 0x5FC640;          // the course path's open steps
inline constexpr int kSoftGreen = 0x7ECC3C;          // download size, review menu, profile rows

// Blues.
inline constexpr int kActionBlue = 0x48A1FE;   // drill buttons and dots
inline constexpr int kPopoverBlue = 0x3FA9F5;  // lesson and mission popovers
inline constexpr int kCommentBlue = 0x57B2FF;  // card comments, the "HOT" tag
inline constexpr int kGuideBlue = 0x95B7FF;    // help guide pages, the blue card palette

// Lesson tags.
inline constexpr int kTagOrange = 0xFFBE60;
inline constexpr int kTagTeal = 0x3CCCCD;

// Drawn pictures: faces and placeholders.
inline constexpr int kFaceBrown = 0x6B4226;
inline constexpr int kLightBrown = 0xB07840;
inline constexpr int kPlaceholderGrey = 0xD3D7DE;
inline constexpr int kChevronGrey = 0xC7C7CC;

// Tinted greys.
inline constexpr int kSlateText = 0x9394A5;     // headers and step captions
inline constexpr int kQuestionText = 0x595757;  // a card's question
inline constexpr int kTrackGrey = 0xB5BAB9;     // progress tracks

// Greys, lightest first.
inline constexpr int kHighlightGrey = 0xF2F2F2;  // a pressed row
inline constexpr int kPageGrey = 0xF0F0F0;       // page backgrounds
inline constexpr int kFaintGrey = 0xEFEFEF;
inline constexpr int kBubbleGrey = 0xEEEEEE;
inline constexpr int kTableGrey = 0xECECEC;  // grouped lists' backgrounds
inline constexpr int kPanelGrey = 0xEBEBEB;
inline constexpr int kSeparatorGrey = 0xE9E9E9;
inline constexpr int kTileGrey = 0xDFDFDF;  // card tiles and empty choices
inline constexpr int kLineGrey = 0xDDDDDD;  // lines, borders, card titles
inline constexpr int kMutedText = 0xBEBEBE;
inline constexpr int kIconGrey = 0xBBBBBB;
inline constexpr int kHintText = 0xAAAAAA;
inline constexpr int kDescriptionText = 0xA4A4A4;
inline constexpr int kCardIconGrey = 0x999999;
inline constexpr int kCommunityIconGrey = 0x8A8A8A;
inline constexpr int kShareText = 0x7F7F7F;
inline constexpr int kBodyText = 0x6B6B6B;
inline constexpr int kCloseIconGrey = 0x6A6A6A;
inline constexpr int kPressedIconGrey = 0x666666;
inline constexpr int kSectionText = 0x606060;
inline constexpr int kDimText = 0x5D5D5D;
inline constexpr int kTitleText = 0x535353;
inline constexpr int kDarkText = 0x333333;

}  // namespace palette
