// The dictionary-filled model base.
#include <gtest/gtest.h>

#include "kit/XObject.h"
#include "platform/sys/Bundle.h"

using nlohmann::json;

namespace {

// The fields cover the different kinds of conversion target. The two members at the end are not in
// the field table, so filling leaves them alone and they can record the calls to
// updateWithDictionary.
class Lesson : public XObject {
public:
    std::string title;
    std::optional<std::string> note;
    int64_t stars = 0;
    int level = 0;
    double progress = 0;
    bool locked = false;
    // A json field takes its value unconverted, whatever its kind.
    json extra;

    int updates = 0;
    // Starting from a text instead of null lets a test tell an update with null from no update at
    // all.
    json lastUpdate = "never";

    // The table is built on the first call and shared by the instances. The function is virtual,
    // so code in the base that asks for the fields gets the subclass's table.
    const XFieldTable& fields() const override {
        static const XFieldTable& table = xextend(
            XObject::fields(), {xfield("title", &Lesson::title), xfield("note", &Lesson::note),
                                xfield("stars", &Lesson::stars), xfield("level", &Lesson::level),
                                xfield("progress", &Lesson::progress), xfield("locked", &Lesson::locked),
                                xfield("extra", &Lesson::extra)});
        return table;
    }
    void updateWithDictionary(const json& d) override {
        ++updates;
        lastUpdate = d;
    }
};

// A subclass adds its own fields to its base's.
class StarredLesson : public Lesson {
public:
    std::string badge;
    const XFieldTable& fields() const override {
        // The base's table is named with its class on purpose: an unqualified fields() would
        // dispatch back to this override while its static is still being initialised.
        static const XFieldTable& table = xextend(Lesson::fields(), {xfield("badge", &StarredLesson::badge)});
        return table;
    }
};

// The update counter is left out because a model that stayed plain has still had its update call.
void expectPlain(const Lesson& l) {
    EXPECT_EQ(l.title, "");
    EXPECT_EQ(l.note, std::nullopt);
    EXPECT_EQ(l.stars, 0);
    EXPECT_EQ(l.progress, 0);
    EXPECT_FALSE(l.locked);
    EXPECT_TRUE(l.extra.is_null());
}

}  // namespace

TEST(XObject, FromNilGivesPlainModelAndOneUpdate) {
    const auto l = XObject::objectWithDictionary<Lesson>(nullptr);
    expectPlain(*l);
    // The update call comes once even without a dictionary, and it receives the null itself.
    EXPECT_EQ(l->updates, 1);
    EXPECT_TRUE(l->lastUpdate.is_null());
    EXPECT_TRUE(l->autoSetValues());
    EXPECT_TRUE(XObject::propertyIsOptional("title"));
}

TEST(XObject, FillsSameNamedFieldsWithConversions) {
    // Most values have a type other than their field's, to force a conversion: "7" becomes 7, 3.9
    // is cut to 3 and "yes" becomes true.
    const json d = {{"title", 12},      {"note", "n"},   {"stars", "7"},   {"level", 3.9},
                    {"progress", "0.5"}, {"locked", "yes"}, {"extra", {1, 2}}, {"unknown", "x"}};
    const auto l = XObject::objectWithDictionary<Lesson>(d);
    EXPECT_EQ(l->title, "12");  // a number for text arrives as its decimal text
    EXPECT_EQ(l->note, "n");
    EXPECT_EQ(l->stars, 7);
    EXPECT_EQ(l->level, 3);
    EXPECT_EQ(l->progress, 0.5);
    EXPECT_TRUE(l->locked);
    EXPECT_EQ(l->extra, json({1, 2}));
    // The update receives the dictionary as it was passed in, with the unknown key and the
    // unconverted values.
    EXPECT_EQ(l->lastUpdate, d);

    // The extra key changes nothing.
    json without = d;
    without.erase("unknown");
    const auto m = XObject::objectWithDictionary<Lesson>(without);
    // Tying the fields compares them in one step, here those of the model filled without the extra
    // key against the first model's.
    EXPECT_EQ(std::tie(m->title, m->note, m->stars, m->level, m->progress, m->locked, m->extra),
              std::tie(l->title, l->note, l->stars, l->level, l->progress, l->locked, l->extra));
}

TEST(XObject, ValueConversionsTable) {
    struct Case {
        json value;
        std::string title;
        int64_t stars;
        bool locked;
    };
    // One value feeds a text, a whole number and a flag. Numbers are read from the leading digits,
    // so "12abc" gives 12 and "abc" gives 0. The flag follows its own reading: "t" is true
    // although its number is 0, and " 0" is false although the text is not empty.
    const Case cases[] = {
        {true, "1", 1, true},      {false, "0", 0, false},    {1.5, "1.5", 1, true},  {-2, "-2", -2, true},
        {"12abc", "12abc", 12, true}, {"abc", "abc", 0, false}, {" 0", " 0", 0, false}, {"t", "t", 0, true},
    };
    for (const auto& c : cases) {
        const auto l = XObject::objectWithDictionary<Lesson>({{"title", c.value}, {"stars", c.value}, {"locked", c.value}});
        EXPECT_EQ(l->title, c.title) << c.value;
        EXPECT_EQ(l->stars, c.stars) << c.value;
        EXPECT_EQ(l->locked, c.locked) << c.value;
    }
    // Null leaves a field empty; so does a missing key.
    const auto n = XObject::objectWithDictionary<Lesson>({{"title", nullptr}, {"stars", 3}});
    EXPECT_EQ(n->title, "");
    // A null under one key does not stop the others from being filled, unlike the unconvertible
    // value in the next test.
    EXPECT_EQ(n->stars, 3);
}

TEST(XObject, UnconvertibleValueGivesPlainModel) {
    // An object cannot become a whole number, so "stars" makes the fill fail as a whole.
    const json d = {{"title", "kept?"}, {"stars", {{"nested", 1}}}};
    const auto l = XObject::objectWithDictionary<Lesson>(d);
    expectPlain(*l);  // nothing set, not even the convertible title
    EXPECT_EQ(l->updates, 1);
    // The failed fill still passes the complete dictionary to the update, so a subclass can read
    // the values itself.
    EXPECT_EQ(l->lastUpdate, d);
    expectPlain(*XObject::objectWithDictionary<Lesson>("not a dictionary"));
}

TEST(XObject, SubclassFieldTablesExtendTheBase) {
    const auto s = XObject::objectWithDictionary<StarredLesson>({{"title", "t"}, {"badge", "gold"}});
    // The base's field is filled together with the subclass's, which needs the inherited entries
    // in the extended table.
    EXPECT_EQ(s->title, "t");
    EXPECT_EQ(s->badge, "gold");
}

TEST(XObject, ArrayConstructor) {
    const auto three = XObject::arrayWithDicionaryArray<Lesson>(json::parse(R"([{"stars":1},{"stars":2},{"stars":3}])"));
    // The result is dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(three);
    ASSERT_EQ(three->size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ((*three)[static_cast<std::size_t>(i)]->stars, i + 1);

    const auto empty = XObject::arrayWithDicionaryArray<Lesson>(json::array());
    // An empty array gives a list that is present and empty; input that is no array gives no list.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    EXPECT_FALSE(XObject::arrayWithDicionaryArray<Lesson>(json{{"stars", 1}}));  // a dictionary: nil
    EXPECT_FALSE(XObject::arrayWithDicionaryArray<Lesson>("text"));
    EXPECT_FALSE(XObject::arrayWithDicionaryArray<Lesson>(nullptr));

    const auto mixed = XObject::arrayWithDicionaryArray<Lesson>(json::parse(R"([5, {"stars":2}])"));
    // The element 5 is no dictionary but still gets a plain model, so positions in the result
    // match those in the input.
    ASSERT_EQ(mixed->size(), 2u);
    expectPlain(*(*mixed)[0]);
    EXPECT_EQ((*mixed)[0]->updates, 1);

    // A base may pick the subclass per element.
    const auto picked = XObject::arrayWithDicionaryArray<Lesson>(
        json::parse(R"([{"badge":"gold"}])"),
        [](const json& d) -> std::shared_ptr<Lesson> { return XObject::objectWithDictionary<StarredLesson>(d); });
    // The list holds pointers to the base, so the cast shows that the picker's subclass object was
    // kept.
    ASSERT_TRUE(std::dynamic_pointer_cast<StarredLesson>((*picked)[0]));
    EXPECT_EQ(std::dynamic_pointer_cast<StarredLesson>((*picked)[0])->badge, "gold");
}

TEST(XObject, ClassNamesOfCompiledLanguageClasses) {
    // Each name is preceded by its length: "App" gives 3App, "Sunfall" 7Sunfall and "QNCard"
    // 6QNCard.
    EXPECT_EQ(XObject::swiftClassName("App", "Foo"), "_TtC3App3Foo");
    EXPECT_EQ(XObject::swiftClassName("Sunfall", "QNCard"), "_TtC7Sunfall6QNCard");
    XObject::registerClass("_TtC3App3Foo", [] { return std::make_shared<Lesson>(); });
    ASSERT_TRUE(XObject::classFromString("_TtC3App3Foo"));
    EXPECT_TRUE(std::dynamic_pointer_cast<Lesson>(XObject::classFromString("_TtC3App3Foo")()));
    EXPECT_FALSE(XObject::classFromString("_TtC3App3Bar"));
    // The short lookup takes the module name from the main bundle, so "Foo" resolves to the name
    // registered above.
    sys::Bundle::main().setInfo(sys::Bundle::kNameKey, "App");
    EXPECT_TRUE(XObject::swiftClassFromString("Foo"));
    EXPECT_FALSE(XObject::swiftClassFromString("Bar"));
    // The main bundle is shared by the whole process; resetting it keeps the name from reaching
    // other tests.
    sys::Bundle::main().resetForTesting();
}
