/*
 * Computes palette colours and settles and compares outfits. getColor splits an index into a row,
 * which sets value and saturation, and a column, which sets the hue, then converts the three to
 * red, green and blue. The colour setters in the header call it when an index changes.
 */
#include "game/Outfit.h"

#include <algorithm>

namespace {

constexpr int HueCount = 19;

// A palette component: truncated like the colour table always was, and kept
// within a byte for the negative indexes the scripts may pass.
int toComponent(float value)
{
    return std::clamp(static_cast<int>(value * 255.0f), 0, 255);
}

} // namespace

Color Outfit::getColor(int index)
{
    // The setters pass a whole byte, so 133 to 255 can arrive and come out white, like index 0.
    if (index >= PaletteSize)
        index = 0;

    const int shade = index / HueCount;
    const int hue = index % HueCount;
    if (hue == 0) {
        // The greys darken row by row: index 0 gives 255, index 19 gives 218, index 114 gives 36.
        const float grey = 255.0f - static_cast<float>(index) * 1.9172933f;
        const int g = std::clamp(static_cast<int>(grey), 0, 255);
        return Color(g, g, g, 255);
    }

    // Kept for a negative row: index -20 is row -1, column -1, whose green comes out below zero
    // and is raised to 0 by toComponent.
    float value = 1.0f;
    float saturation = 1.0f;
    switch (shade) {
    case 0: value = 1.0f; saturation = 0.25f; break;
    case 1: value = 0.75f; saturation = 0.25f; break;
    case 2: value = 0.75f; saturation = 0.5f; break;
    case 3: value = 0.75f; saturation = 0.667f; break;
    case 4: value = 1.0f; saturation = 1.0f; break;
    case 5: value = 0.75f; saturation = 1.0f; break;
    case 6: value = 0.5f; saturation = 1.0f; break;
    default: break;
    }

    // The six-sector HSV conversion; hue 18 is H = 1 and lands in the last
    // sector, a red.
    const float h = static_cast<float>(hue) / 18.0f;
    const float v = value;
    // In each sector one component is v, one is m and the third ramps between them. Index 37 is
    // row 1, column 18: v is 0.75 and m 0.5625, giving 191, 143, 143.
    const float m = (1.0f - saturation) * v;
    const float d = v - m;
    float r, g, b;
    if (h < 1.0f / 6.0f) {
        r = v; g = m + 6.0f * d * h; b = m;
    } else if (h < 1.0f / 3.0f) {
        r = v - d * (6.0f * h - 1.0f); g = v; b = m;
    } else if (h < 0.5f) {
        r = m; g = v; b = m + d * (6.0f * h - 2.0f);
    } else if (h < 2.0f / 3.0f) {
        r = m; g = v - d * (6.0f * h - 3.0f); b = v;
    } else if (h < 5.0f / 6.0f) {
        r = m + d * (6.0f * h - 4.0f); g = m; b = v;
    } else {
        r = v; g = m; b = v - d * (6.0f * h - 5.0f);
    }
    return Color(toComponent(r), toComponent(g), toComponent(b), 255);
}

void Outfit::resolveCategory()
{
    if (m_category == ThingCategoryInvalid)
        m_category = m_auxId == 0 ? ThingCategoryCreature : ThingCategoryItem;
}

bool Outfit::operator==(const Outfit& other) const
{
    // The category counts, so an unresolved outfit differs from its resolved copy.
    return m_category == other.m_category && m_head == other.m_head && m_body == other.m_body && m_legs == other.m_legs &&
           m_feet == other.m_feet && m_addons == other.m_addons && m_id == other.m_id && m_auxId == other.m_auxId &&
           m_mount == other.m_mount && m_familiar == other.m_familiar && m_wings == other.m_wings &&
           m_aura == other.m_aura && m_effect == other.m_effect && m_shader == other.m_shader;
}
