/*
 * Keeps the effects, particles and widgets attached to one object in a Data block that is made on
 * the first attachment; the read and detach paths treat a missing block as empty lists. Effects
 * and widgets run hooks or script events as they come and go, while particles are just added and
 * erased. Those events may call back into the object, so the detaching code holds its own pointer
 * to the item or takes the list out before it calls them. Drawing leaves the lists alone and posts
 * the detach of a finished effect to the dispatcher. Widgets are also registered with the map, so
 * both records must change together.
 */
#include "game/AttachableObject.h"

#include <algorithm>

#include "core/Clock.h"
#include "core/Logger.h"
#include "game/AttachedEffect.h"
#include "game/Client.h"
#include "game/GameMapWidget.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/ParticleEffect.h"
#include "graphics/ParticleManager.h"
#include "runtime/EventDispatcher.h"
#include "map/Map.h"
#include "stdext/format.h"
#include "ui/UIWidget.h"

namespace {

// Stand for the lists of an object without Data, so the getters can return a reference without
// allocating a block.
const std::vector<AttachedEffectPtr> NoEffects;
const std::vector<UIWidgetPtr> NoWidgets;
// Adding and removing the callback must use the same key, or a detached widget would keep its link
// to the old owner.
constexpr std::string_view WidgetDestroyCallback = "attached-widget-destroy";

// The game map widget the client keeps, as the widget it is.
UIWidgetPtr mapWidget() { return std::dynamic_pointer_cast<UIWidget>(g_client.getMapWidget()); }

} // namespace

// Passing false also keeps asLuaObject from being called on an object that is already being
// destroyed.
AttachableObject::~AttachableObject()
{
    if (!m_data)
        return;
    // Silent: the owner is going, scripts hear nothing, but the hooks run.
    for (const AttachedEffectPtr& effect : m_data->attachedEffects)
        onDetachAttachedEffect(effect, false);
    m_data->attachedEffects.clear();
    m_data->attachedParticles.clear();
    clearAttachedWidgets(false);
}

AttachableObject::Data& AttachableObject::getData()
{
    if (!m_data)
        m_data = std::make_shared<Data>();
    return *m_data;
}

// Copies the lists of pointers, so both objects refer to the same effects, particles and widgets.
// The hidden count comes along because each later detach of a hiding effect lowers it. No hook or
// event runs here.
void AttachableObject::copyAttachmentsFrom(const AttachableObject& other)
{
    if (!other.m_data)
        return;
    m_data = std::make_shared<Data>(*other.m_data);
    m_ownerHidden = other.m_ownerHidden;
}

const std::vector<AttachedEffectPtr>& AttachableObject::getAttachedEffects() const
{
    return m_data ? m_data->attachedEffects : NoEffects;
}

void AttachableObject::attachEffect(const AttachedEffectPtr& effect)
{
    g_map.notePictureChange();
    if (!effect)
        return;
    onAttachEffect(effect);
    // A count rather than a flag: with two hiding effects attached, detaching one leaves 1 and the
    // owner stays hidden.
    if (effect->isHidingOwner())
        ++m_ownerHidden;

    // The timed detach and the attach events need the owner under shared
    // ownership, as the map and the scripts always hold it.
    const auto self = std::static_pointer_cast<AttachableObject>(weak_from_this().lock());
    // The event holds owner and effect strongly, so both live at least until the duration has
    // passed. If the effect was detached earlier, detachEffect no longer finds it and does
    // nothing.
    if (self && effect->getDuration() > 0)
        g_dispatcher.scheduleEvent([self, effect] { self->detachEffect(effect); }, effect->getDuration());
    getData().attachedEffects.push_back(effect);
    // Posted after the entry is in the list, so a handler can find the effect there. Without a
    // shared owner the effect is still attached, but with no timer and no event.
    if (self) {
        g_dispatcher.addEvent([self, effect] {
            self->onAttachEffectEvent(effect);
            effect->callLuaField("onAttach", self->asLuaObject());
        });
    }
}

// Undoes the hidden count and runs the hook and, if asked, the script event. It does not touch the
// list: removing the entry is the caller's part, done before or after as each caller needs.
void AttachableObject::onDetachAttachedEffect(const AttachedEffectPtr& effect, bool callEvent)
{
    if (effect->isHidingOwner() && m_ownerHidden > 0)
        --m_ownerHidden;
    onDetachEffect(effect);
    if (callEvent)
        effect->callLuaField("onDetach", asLuaObject());
}

// The argument may be a reference to the list's own entry, which a handler could erase, so the
// work goes on with a copy. Returns false for an effect that is not attached, which makes repeated
// or late detach events harmless.
bool AttachableObject::detachEffect(const AttachedEffectPtr& effect)
{
    if (!m_data || !effect)
        return false;
    auto& effects = m_data->attachedEffects;
    const auto it = std::find(effects.begin(), effects.end(), effect);
    if (it == effects.end())
        return false;
    // The entry goes after the events, which may attach and detach as well;
    // it is found again by identity.
    const AttachedEffectPtr hold = effect;
    onDetachAttachedEffect(hold, true);
    if (const auto again = std::find(effects.begin(), effects.end(), hold); again != effects.end())
        effects.erase(again);
    return true;
}

bool AttachableObject::detachEffectById(uint16_t id)
{
    if (const AttachedEffectPtr effect = getAttachedEffectById(id))
        return detachEffect(effect);
    return false;
}

// Ids need not be unique in the list: the first match in order of attachment is returned, so
// detachEffectById with two effects of id 7 removes the older one.
AttachedEffectPtr AttachableObject::getAttachedEffectById(uint16_t id) const
{
    if (!m_data)
        return nullptr;
    const auto& effects = m_data->attachedEffects;
    const auto it = std::find_if(effects.begin(), effects.end(), [id](const AttachedEffectPtr& e) { return e->getId() == id; });
    return it != effects.end() ? *it : nullptr;
}

void AttachableObject::clearAttachedEffects(bool ignoreLuaEvent)
{
    if (!m_data)
        return;
    // Taken out first, so events that attach again keep what they attach.
    const std::vector<AttachedEffectPtr> effects = std::move(m_data->attachedEffects);
    m_data->attachedEffects.clear();
    // Handlers find the list without these effects here, whereas in detachEffect the entry is
    // still present while they run.
    for (const AttachedEffectPtr& effect : effects)
        onDetachAttachedEffect(effect, !ignoreLuaEvent);
}

void AttachableObject::clearTemporaryAttachedEffects()
{
    if (!m_data)
        return;
    // Collected first because detachEffect erases from the list, which would break a loop over it.
    // An effect that an earlier handler has already detached is passed over, since detachEffect no
    // longer finds it.
    std::vector<AttachedEffectPtr> temporary;
    for (const AttachedEffectPtr& effect : m_data->attachedEffects)
        if (!effect->isPermanent())
            temporary.push_back(effect);
    for (const AttachedEffectPtr& effect : temporary)
        detachEffect(effect);
}

void AttachableObject::drawAttachedEffect(const Point& dest, LightView* lightView, bool onTop)
{
    if (!m_data)
        return;
    // Attached effects animate, and what ends them is no change of a fact
    // the map's views hear of: a recording that shows one is due again.
    if (!m_data->attachedEffects.empty())
        g_drawPool.noteChangeAt(g_clock.millis());
    for (size_t i = 0; i < m_data->attachedEffects.size(); ++i) {
        const AttachedEffectPtr& effect = m_data->attachedEffects[i];
        effect->draw(dest, onTop, lightView, true);
        // Detaching at once would erase from the list being walked. Passes drawn before the event
        // runs may post it again; the extra ones find nothing to detach.
        if (effect->getLoop() == 0) {
            // Its loops ran out: the owner lets it go on the next pass.
            if (const auto self = std::static_pointer_cast<AttachableObject>(weak_from_this().lock()))
                g_dispatcher.addEvent([self, effect] { self->detachEffect(effect); });
        }
    }
}

void AttachableObject::drawAttachedLightEffect(const Point& dest, LightView* lightView)
{
    if (!m_data || !lightView)
        return;
    // Their lights follow their animation, as their pictures do.
    if (!m_data->attachedEffects.empty())
        g_drawPool.noteChangeAt(g_clock.millis());
    // Only draws: an effect whose loops have run out is let go by drawAttachedEffect, not here.
    for (const AttachedEffectPtr& effect : m_data->attachedEffects)
        effect->drawLight(dest, lightView);
}

void AttachableObject::drawAttachedParticlesEffect(const Point& dest)
{
    if (!m_data || m_data->attachedParticles.empty())
        return;
    g_drawPool.noteChangeAt(g_clock.millis());
    // render takes no position, so the translation puts the particles at dest. The pop must
    // follow, or whatever is drawn next would be shifted too.
    g_drawPool.pushTransformMatrix();
    g_drawPool.translate(dest);
    for (const ParticleEffectPtr& particles : m_data->attachedParticles)
        particles->render();
    g_drawPool.popTransformMatrix();
}

void AttachableObject::attachParticleEffect(const std::string& name)
{
    g_map.notePictureChange();
    // An unknown name that yields no effect leaves the object without a new Data block. The same
    // name may be attached more than once.
    if (ParticleEffectPtr particles = g_particles.createEffect(name))
        getData().attachedParticles.push_back(std::move(particles));
}

bool AttachableObject::detachParticleEffectByName(const std::string& name)
{
    if (!m_data)
        return false;
    auto& particles = m_data->attachedParticles;
    // Takes the first effect whose type bears the name; one without a type never matches. Others
    // of the same name stay, so two attachments need two calls.
    const auto it = std::find_if(particles.begin(), particles.end(), [&name](const ParticleEffectPtr& p) {
        return p->getEffectType() && p->getEffectType()->getName() == name;
    });
    if (it == particles.end())
        return false;
    particles.erase(it);
    return true;
}

void AttachableObject::clearAttachedParticlesEffect()
{
    if (m_data)
        m_data->attachedParticles.clear();
}

const std::vector<UIWidgetPtr>& AttachableObject::getAttachedWidgets() const
{
    return m_data ? m_data->attachedWidgets : NoWidgets;
}

void AttachableObject::callWidgetEvent(const UIWidgetPtr& widget, std::string_view event)
{
    widget->callLuaField(event, asLuaObject());
}

void AttachableObject::removeWidgetDestroyCallback(const UIWidgetPtr& widget)
{
    widget->removeOnDestroyCallback(std::string(WidgetDestroyCallback));
}

// A widget belongs to one owner at a time: attaching it again here is silently ignored, while one
// the map knows under another owner is refused with an error. List and map both hold the widget
// before "onAttached" runs, so the handler sees a finished attachment.
void AttachableObject::attachWidget(const UIWidgetPtr& widget)
{
    if (!widget)
        return;
    auto& widgets = getData().attachedWidgets;
    if (std::find(widgets.begin(), widgets.end(), widget) != widgets.end())
        return;
    if (g_map.isWidgetAttached(widget)) {
        g_logger.error(stdext::format_string("Failed to attach widget %s, this widget is already attached to map.", widget->getId()));
        return;
    }
    widget->setDraggable(false);
    widget->setParent(mapWidget());
    widgets.push_back(widget);
    const auto self = std::static_pointer_cast<AttachableObject>(asLuaObject());
    g_map.addAttachedWidget(widget, self);
    callWidgetEvent(widget, "onAttached");

    // The owner is held weakly: a widget outliving it detaches from nothing.
    const std::weak_ptr<AttachableObject> owner = self;
    // The widget stores this callback, so a strong pointer to itself would form a cycle and keep
    // it alive.
    const std::weak_ptr<UIWidget> weakWidget = widget;
    widget->addOnDestroyCallback(std::string(WidgetDestroyCallback), [owner, weakWidget] {
        const auto lockedOwner = owner.lock();
        const auto lockedWidget = weakWidget.lock();
        if (lockedOwner && lockedWidget)
            lockedOwner->detachWidget(lockedWidget);
    });
}

bool AttachableObject::detachWidget(const UIWidgetPtr& widget)
{
    if (!m_data || !widget)
        return false;
    auto& widgets = m_data->attachedWidgets;
    const auto it = std::find(widgets.begin(), widgets.end(), widget);
    if (it == widgets.end())
        return false;
    // The argument may refer to the list entry erased next, so this copy keeps the widget alive to
    // the end.
    const UIWidgetPtr hold = widget;
    widgets.erase(it);
    // Goes before the map's removal, which destroys the widget and would otherwise call back into
    // detachWidget. As the entry is already erased, a handler that detaches the same widget again
    // gets false and causes no second event.
    removeWidgetDestroyCallback(hold);
    callWidgetEvent(hold, "onDetached");
    g_map.removeAttachedWidget(hold);
    return true;
}

bool AttachableObject::detachWidgetById(const std::string& id)
{
    if (!m_data)
        return false;
    auto& widgets = m_data->attachedWidgets;
    const auto it = std::find_if(widgets.begin(), widgets.end(), [&id](const UIWidgetPtr& w) { return w->getId() == id; });
    if (it == widgets.end())
        return false;
    // Copied before the erase, which ends the list's own hold on the widget.
    const UIWidgetPtr widget = *it;
    widgets.erase(it);
    // Its "onDetached" comes before the map destroys it: a destroyed widget
    // has no field table left to hold the handler.
    removeWidgetDestroyCallback(widget);
    callWidgetEvent(widget, "onDetached");
    g_map.removeAttachedWidget(widget);
    return true;
}

UIWidgetPtr AttachableObject::getAttachedWidgetById(const std::string& id) const
{
    if (!m_data)
        return nullptr;
    const auto& widgets = m_data->attachedWidgets;
    const auto it = std::find_if(widgets.begin(), widgets.end(), [&id](const UIWidgetPtr& w) { return w->getId() == id; });
    return it != widgets.end() ? *it : nullptr;
}

void AttachableObject::clearAttachedWidgets(bool callEvent)
{
    if (!m_data || m_data->attachedWidgets.empty())
        return;
    // Taken out whole, so handlers may attach or detach without disturbing the loop, and a widget
    // attached meanwhile stays. The local list keeps each widget alive through its event and the
    // map's removal.
    const std::vector<UIWidgetPtr> widgets = std::move(m_data->attachedWidgets);
    m_data->attachedWidgets.clear();
    for (const UIWidgetPtr& widget : widgets) {
        removeWidgetDestroyCallback(widget);
        if (callEvent)
            callWidgetEvent(widget, "onDetached");
        g_map.removeAttachedWidget(widget);
    }
}
