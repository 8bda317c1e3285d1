// Web pages: the reader (a whole page, and the same bytes as a fragment
// set into the body, as a script's innerHTML), the HTML it writes back, and
// the layout library laying that out and drawing it.
#include <memory>
#include <string>

#include "platform/ui/Canvas.h"
#include "platform/ui/WebDocument.h"
#include "platform/ui/WebLayout.h"

namespace {
class NoResources : public ui::WebLayoutResources {
public:
  std::shared_ptr<const ui::Image> layoutImage(const std::string&) override { return nullptr; }
  std::string layoutStyleSheet(const std::string&) override { return {}; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string page = ui::decodePageText(bytes, "text/html");
  auto document = ui::WebDocument::parse(page);
  (void)document->title();
  (void)document->innerHTML(document->root());
  (void)document->select(document->root(), "p a, .x, #y, [name=z]");
  static NoResources resources;
  static ui::Image screen(160, 240);
  ui::WebPageLayout layout(resources);
  // The first screen as a new page shows it, then the whole page.
  layout.layoutDownTo(*document, ui::Size{160, 240}, 240);
  ui::Canvas canvas(screen);
  layout.draw(canvas, ui::Rect(0, 0, 160, 240));
  layout.layout(*document, ui::Size{160, 240});
  layout.draw(canvas, ui::Rect(0, 0, 160, 240));
  (void)layout.hitTest(ui::Point{20, 20});
  // The same bytes as a script's markup for a table cell.
  if (ui::WebNode* cell = document->create(ui::WebNode::Kind::Element, "td")) {
    (void)document->setInnerHTML(*cell, page);
    (void)document->innerHTML(*cell);
  }
  return 0;
}
