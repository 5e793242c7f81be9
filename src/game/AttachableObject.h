#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/declarations.h"
#include "lua/LuaObject.h"
#include "stdext/Point.h"
#include "ui/declarations.h"

class ParticleEffect;
using ParticleEffectPtr = std::shared_ptr<ParticleEffect>;

// What everything on the map can carry besides itself: attached effects
// (auras, wings, sparkles), running particle effects, and widgets the map
// keeps placed over it. Every thing and every tile is one. The attachment
// lists are made on the first attach and live with the object.
//
// Threads: attaching, detaching and the Lua events run on the Lua thread;
// the timed and loop-count detaches are g_dispatcher events. The draw
// operations run while the pools are recorded (the map pass on the draw
// thread, the light pass in the light pool's task at the same time): they
// only read the lists and post events.
class AttachableObject : public LuaObject
{
public:
    AttachableObject() = default;
    // A copy carries no attachments: an item's clone copies them itself.
    AttachableObject(const AttachableObject& other) : LuaObject(other) {}
    ~AttachableObject() override;

    virtual bool isTile() const { return false; }
    virtual bool isThing() const { return false; }

    // Hooks of the attach and detach operations; a creature uses them to take
    // an effect's look or stop its walk animation while it is attached.
    virtual void onAttachEffect(const AttachedEffectPtr& /*effect*/) {}
    virtual void onAttachEffectEvent(const AttachedEffectPtr& /*effect*/) {}
    virtual void onDetachEffect(const AttachedEffectPtr& /*effect*/) {}

    // Effects, in attach order; the same object may be listed twice.
    const std::vector<AttachedEffectPtr>& getAttachedEffects() const;
    void attachEffect(const AttachedEffectPtr& effect);
    bool detachEffect(const AttachedEffectPtr& effect);
    bool detachEffectById(uint16_t id);
    AttachedEffectPtr getAttachedEffectById(uint16_t id) const;
    void clearAttachedEffects(bool ignoreLuaEvent = false);
    // Detaches every effect that is not permanent, with events.
    void clearTemporaryAttachedEffects();
    bool hasAttachedEffects() const { return m_data && !m_data->attachedEffects.empty(); }
    // An owner skips drawing its own body while an attached effect hides it.
    bool isOwnerHidden() const { return m_ownerHidden > 0; }

    // Effects behind (onTop false) or in front of the owner, at the owner's
    // screen point; with a light view their lights too. An effect whose loops
    // ran out is detached on the next dispatcher pass.
    void drawAttachedEffect(const Point& dest, LightView* lightView, bool onTop);
    // The light pass: lights only, never the phase bookkeeping.
    void drawAttachedLightEffect(const Point& dest, LightView* lightView);
    void drawAttachedParticlesEffect(const Point& dest);

    void attachParticleEffect(const std::string& name);
    bool detachParticleEffectByName(const std::string& name);
    void clearAttachedParticlesEffect();
    bool hasAttachedParticles() const { return m_data && !m_data->attachedParticles.empty(); }

    const std::vector<UIWidgetPtr>& getAttachedWidgets() const;
    void attachWidget(const UIWidgetPtr& widget);
    bool detachWidget(const UIWidgetPtr& widget);
    bool detachWidgetById(const std::string& id);
    UIWidgetPtr getAttachedWidgetById(const std::string& id) const;
    // Takes every widget off at once (the list is empty from the start):
    // each leaves the map (which destroys it) and loses its destroy callback;
    // with callEvent its "onDetached" fires.
    void clearAttachedWidgets(bool callEvent = true);

protected:
    struct Data
    {
        std::vector<AttachedEffectPtr> attachedEffects;
        std::vector<ParticleEffectPtr> attachedParticles;
        std::vector<UIWidgetPtr> attachedWidgets;
    };

    Data& getData();
    bool hasData() const { return m_data != nullptr; }
    // An item's clone gets its own copies of the three lists.
    void copyAttachmentsFrom(const AttachableObject& other);

private:
    // The detach of one effect that every operation shares: the hide count,
    // the hook, and the Lua "onDetach" when callEvent is set.
    void onDetachAttachedEffect(const AttachedEffectPtr& effect, bool callEvent);
    void removeWidgetDestroyCallback(const UIWidgetPtr& widget);
    void callWidgetEvent(const UIWidgetPtr& widget, std::string_view event);

    std::shared_ptr<Data> m_data;
    uint8_t m_ownerHidden = 0;
};
