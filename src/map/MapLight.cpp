// The world light, which every map view turns into its global light.

#include "map/Map.h"
#include "map/MapView.h"

void Map::setLight(const Light& light)
{
    m_light = light;
    for (const MapViewPtr& view : m_mapViews)
        view->updateLight();
}
