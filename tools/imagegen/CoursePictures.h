#pragma once
// The bundled course's pictures, drawn flat like the rest of the bundle:
// the photos of the picture-choice cards (opaque, so they can be stored as
// JPEG), and the emblems of the levels' topics, which make a level's
// category icon and its badge in the achievements.
#include <string>
#include <vector>

#include "tools/imagegen/ImageCatalog.h"

namespace imagegen {

// A picture-choice card's option: 177 x 121 points, the size of the card's
// picture cells.
inline constexpr double kCardPictureWidth = 177, kCardPictureHeight = 121;

// Every card picture, sorted by name.
const std::vector<ImageSpec>& cardPictures();
const ImageSpec* findCardPicture(const std::string& name);

// The topics that have an emblem, sorted.
std::vector<std::string> emblemNames();
bool hasEmblem(const std::string& name);
// A level's category icon: its emblem in white on a disc of the colour;
// large (40 points) in the level's progress ring, small (16 points) in
// the text of a locked level's requirement.
ImageSpec categoryIcon(const std::string& emblem, int colour, bool large);
// A level's badge (70 points): the emblem on a medal of the colour. With no
// emblem, the grey badge of a level not yet complete.
ImageSpec levelBadge(const std::string& emblem, int colour);

}  // namespace imagegen
