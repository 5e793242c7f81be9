// The outfit value: its palette, resolved colours, category and equality.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "game/Outfit.h"

namespace {

// Writes red, green and blue only; the alpha is left out, so callers that care about it check it
// on its own.
std::string hex(const Color& color)
{
    // Room for the hash sign, six digits and the closing zero.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", color.r(), color.g(), color.b());
    return text;
}

} // namespace

TEST(Outfit, PaletteGivesGreysInColumnZeroAndHuesByShadeElsewhere)
{
    struct Case {
        int index;
        const char* colour;
    };
    // The palette has 7 rows of 19 columns, 0 to 132. Index 94 is 4 * 19 + 18, row 4 of the last
    // column: pure red; 18 and 132 are the palest and darkest shades of that hue. Multiples of 19
    // fall in column 0 and give the greys, from white at 0 down to #242424 at 114. From 133 on the
    // answer is white.
    const Case cases[] = {
        { 0, "#FFFFFF" },   { 1, "#FFD4BF" },   { 9, "#BFFFFF" },   { 18, "#FFBFBF" },  { 19, "#DADADA" },
        { 20, "#BF9F8F" },  { 38, "#B6B6B6" },  { 76, "#6D6D6D" },  { 94, "#FF0000" },  { 114, "#242424" },
        { 132, "#7F0000" }, { 133, "#FFFFFF" }, { 200, "#FFFFFF" }, { 1000, "#FFFFFF" },
    };
    for (const Case& c : cases) {
        const Color colour = Outfit::getColor(c.index);
        EXPECT_EQ(hex(colour), c.colour) << "index " << c.index;
        EXPECT_EQ(colour.a(), 255) << "index " << c.index;
    }
}

TEST(Outfit, NegativeIndexesGiveOpaqueColoursWithinByteRange)
{
    // The scripts may pass anything: a negative index stays a colour, with
    // every component a clamped byte rather than a wrapped one.
    EXPECT_EQ(hex(Outfit::getColor(-19)), "#FFFFFF");
    // -18 and -20 lie on either side of a whole row, -1 just below the range and -100000 far
    // outside it. A component that wrapped instead of being clamped would lose its full red.
    for (int index : { -1, -5, -18, -20, -132, -100000 }) {
        const Color colour = Outfit::getColor(index);
        EXPECT_EQ(colour.a(), 255) << "index " << index;
        EXPECT_EQ(colour.r(), 255) << "index " << index;
    }
}

TEST(Outfit, ColourIndexesResolveTheirColoursOnlyWhenTheyChange)
{
    Outfit outfit;
    // White must be there before any setter has run, since it is also the colour of index 0.
    EXPECT_EQ(outfit.getHeadColor(), Color::white);
    EXPECT_EQ(outfit.getCategory(), ThingCategoryInvalid);

    // Each part gets an index of its own, so a setter that resolved another part's colour would
    // show.
    outfit.setHead(94);
    outfit.setBody(132);
    outfit.setLegs(19);
    outfit.setFeet(1);
    EXPECT_EQ(hex(outfit.getHeadColor()), "#FF0000");
    EXPECT_EQ(hex(outfit.getBodyColor()), "#7F0000");
    EXPECT_EQ(hex(outfit.getLegsColor()), "#DADADA");
    EXPECT_EQ(hex(outfit.getFeetColor()), "#FFD4BF");

    // Setting the same index leaves the colour alone; back to 0 gives white.
    outfit.setHead(94);
    EXPECT_EQ(hex(outfit.getHeadColor()), "#FF0000");
    outfit.setHead(0);
    EXPECT_EQ(outfit.getHeadColor(), Color::white);
}

TEST(Outfit, UnsetCategoryResolvesByAuxiliaryTypeAndInvisibleIsAnEffectLookOfThirteen)
{
    // With no auxiliary id the category resolves to a creature, and the thing type is then the
    // plain id.
    Outfit creature;
    creature.setId(128);
    creature.resolveCategory();
    EXPECT_EQ(creature.getCategory(), ThingCategoryCreature);
    EXPECT_EQ(creature.getThingTypeId(), 128);

    Outfit item;
    item.setId(128);
    // Both ids are set here: the auxiliary one decides the category and becomes the thing type, so
    // the answer is 3031 and not 128.
    item.setAuxId(3031);
    item.resolveCategory();
    EXPECT_EQ(item.getCategory(), ThingCategoryItem);
    EXPECT_EQ(item.getThingTypeId(), 3031);

    // A category already set stays.
    Outfit effect;
    // The category has to be set before resolving; left unset, the auxiliary id below would make
    // this an item, as it did above.
    effect.setCategory(ThingCategoryEffect);
    effect.setAuxId(Outfit::InvisibleAuxId);
    effect.resolveCategory();
    EXPECT_EQ(effect.getCategory(), ThingCategoryEffect);
    EXPECT_TRUE(effect.isInvisible());
    // The same auxiliary id on an outfit already resolved as an item does not count as invisible:
    // both the category and the id must fit.
    item.setAuxId(Outfit::InvisibleAuxId);
    EXPECT_FALSE(item.isInvisible());
}

TEST(Outfit, EqualityComparesEveryShownFieldButNotTheTemporaryMark)
{
    const Outfit base;
    EXPECT_EQ(base, Outfit());

    Outfit temporary;
    temporary.setTemporary(true);
    EXPECT_EQ(base, temporary);

    using Change = void (*)(Outfit&);
    // Each entry changes one field away from its default, so an equality that forgets that field
    // fails. A field added to the comparison needs an entry here. The lambdas capture nothing,
    // which lets them convert to plain function pointers.
    const Change changes[] = {
        [](Outfit& o) { o.setCategory(ThingCategoryCreature); }, [](Outfit& o) { o.setId(1); },
        [](Outfit& o) { o.setAuxId(1); },    [](Outfit& o) { o.setMount(1); },    [](Outfit& o) { o.setFamiliar(1); },
        [](Outfit& o) { o.setWings(1); },    [](Outfit& o) { o.setAura(1); },     [](Outfit& o) { o.setEffect(1); },
        [](Outfit& o) { o.setShader("x"); }, [](Outfit& o) { o.setHead(1); },     [](Outfit& o) { o.setBody(1); },
        [](Outfit& o) { o.setLegs(1); },     [](Outfit& o) { o.setFeet(1); },     [](Outfit& o) { o.setAddons(1); },
    };
    int n = 0;
    for (Change change : changes) {
        // A new outfit each time: changes piled up on one object would hide a field that is not
        // compared.
        Outfit changed;
        change(changed);
        EXPECT_NE(base, changed) << "change " << n++;
    }
}
