/*
 * Keeps a table from view class names to makers, builds card views from it, and passes a view's
 * calls to the screen through the delegate its card holds weakly. A class has to be registered
 * before viewForCard is asked for it, or the card gets a plain base view.
 */
#include "cards/QNCardViewBase.h"

#include "speech/QNRecorder.h"

namespace {
std::map<std::string, QNCardViewBase::Maker>& viewClasses() {
    // Allocated on first use and never freed, so the table is still there for static objects that
    // run at exit.
    static auto& classes = *new std::map<std::string, QNCardViewBase::Maker>();
    return classes;
}
}  // namespace

QNCardViewBase::QNCardViewBase(const ui::Rect& frame, std::shared_ptr<QNCardBase> card)
    : ui::View(frame), card_(std::move(card)) {}

QNCardViewBase::~QNCardViewBase() = default;

std::shared_ptr<QNCardViewBase> QNCardViewBase::create(const ui::Rect& frame, const std::shared_ptr<QNCardBase>& card) {
    return std::shared_ptr<QNCardViewBase>(new QNCardViewBase(frame, card));
}

// A second registration under the same name replaces the first.
void QNCardViewBase::registerViewClass(const std::string& name, Maker maker) { viewClasses()[name] = std::move(maker); }

std::shared_ptr<QNCardViewBase> QNCardViewBase::viewForCard(const ui::Rect& frame,
                                                            const std::shared_ptr<QNCardBase>& card) {
    const auto& classes = viewClasses();
    if (card) {
        const auto it = classes.find(card->viewClass());
        if (it != classes.end()) return it->second(frame, card);
    }
    return create(frame, card);
}

std::shared_ptr<QNCardDelegate> QNCardViewBase::delegate() const { return card_ ? card_->delegate.lock() : nullptr; }

std::shared_ptr<QNRecorderDelegate> QNCardViewBase::recorderDelegate() const {
    return std::dynamic_pointer_cast<QNRecorderDelegate>(delegate());
}

void QNCardViewBase::updateScore(int64_t level) {
    if (auto d = delegate()) d->updateScore(level, card_, self());
}
