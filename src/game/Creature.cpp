// A creature's server values, its look, its pictures and squares, and the
// events that report their changes to the scripts.
#include "game/Creature.h"

#include <algorithm>
#include <cmath>

#include "assets/GameConfig.h"
#include "assets/ThingTypeManager.h"
#include "game/AttachedEffect.h"
#include "game/Game.h"
#include "game/OutfitLua.h"
#include "game/ServerSession.h"
#include "game/StaticText.h"
#include "graphics/ShaderManager.h"
#include "graphics/TextureManager.h"
#include "map/Map.h"
#include "map/Tile.h"
#include "runtime/EventDispatcher.h"
#include "ui/UIWidget.h"

namespace {

// The information colour of a health percent.
Color healthColor(uint8_t percent)
{
    // The bands are tried from the top down, so each test needs only its lower bound: 92 misses
    // the first and takes the second, 60 takes the third. Anything above 100 falls in the first
    // band, and 0 to 3 reach the last return.
    if (percent >= 93)
        return Color(0x00, 0xBC, 0x00);
    if (percent >= 61)
        return Color(0x50, 0xA1, 0x50);
    if (percent >= 31)
        return Color(0xA1, 0xA1, 0x00);
    if (percent >= 9)
        return Color(0xBF, 0x0A, 0x0A);
    if (percent >= 4)
        return Color(0x91, 0x0F, 0x0F);
    return Color(0x85, 0x0C, 0x0C);
}

// The step speed of the server's formula: 1 unless twice the speed is above
// minus the second coefficient, else max(1, floor(A ln(speed + B) + C + 0.5)).
// Whatever the coefficients, the result is a speed of 1 to 65535.
uint16_t formulaStepSpeed(const SpeedFormula& formula, uint16_t speed)
{
    const double s = speed;
    // Written as a negated comparison so that a NaN coefficient also ends here. With a second
    // coefficient of -100, a speed of 50 gives 100 > 100, which fails, and the result is 1.
    if (!(2.0 * s > -formula.second))
        return 1;
    // The test above lets through speeds between half the coefficient and the whole of it. With
    // -100 and a speed of 60 the base is -40, which has no logarithm.
    const double base = s + formula.second;
    if (!(base > 0.0))
        return 1;
    const double value = std::floor(formula.first * std::log(base) + formula.third + 0.5);
    // NaN has to be caught before the clamp, which would hand it on unchanged.
    if (std::isnan(value))
        return 1;
    // The clamp comes before the cast because converting a double outside the range of uint16_t is
    // undefined.
    return static_cast<uint16_t>(std::clamp(value, 1.0, 65535.0));
}

// Whether an attached effect's type is a creature or missile look, the looks
// that follow their owner's direction.
bool followsDirection(const AttachedEffectPtr& effect)
{
    // Two things can be absent here: the pointer to the type's slot, and the type held in it.
    const ThingTypePtr* type = effect->getThingType();
    if (!type || !*type)
        return false;
    const ThingCategory category = (*type)->getCategory();
    return category == ThingCategoryCreature || category == ThingCategoryMissile;
}

// The direction a creature's sprites show: the diagonals face east or west.
Zan::Direction drawnDirection(Zan::Direction direction)
{
    switch (direction) {
    case Zan::NorthEast:
    case Zan::SouthEast:
        return Zan::East;
    case Zan::SouthWest:
    case Zan::NorthWest:
        return Zan::West;
    default:
        return direction;
    }
}

// The typing icon every new creature takes. The texture manager keeps the
// pictures it loaded; a path it could not load is remembered here, so that a
// missing picture costs one lookup and one log line, not one per creature.
TexturePtr typingIcon()
{
    static std::string missingPath;
    const std::string& path = g_gameConfig.getTypingIcon();
    // Only the latest path that failed is remembered, so a different path in the configuration is
    // tried again.
    if (path.empty() || path == missingPath)
        return nullptr;
    TexturePtr texture = g_textures.getTexture(path, true);
    if (!texture)
        missingPath = path;
    return texture;
}

} // namespace

Creature::Creature()
{
    // The walk, the feet and the jump all count from the moment of creation, since a start of 0
    // would make the elapsed time as large as the clock itself.
    m_walk.start = g_clock.millis();
    m_walk.footStart = m_walk.start;
    m_jumpStart = m_walk.start;
    m_name.setFont(g_gameConfig.getCreatureNameFont());
    m_name.setAlign(Fw::AlignTopCenter);
    m_typingIconTexture = typingIcon();
}

Creature::~Creature()
{
    // The walk-in-place cycle and the shield's blink hold the creature
    // weakly: they are the events that may outlive it.
    if (m_walk.staticEvent)
        m_walk.staticEvent->cancel();
    if (m_shieldEvent)
        m_shieldEvent->cancel();
    // A widget that is already destroyed is left alone; a live one must come off the map, or it
    // would stay attached for a creature that is gone.
    if (m_widgetInformation && !m_widgetInformation->isDestroyed())
        g_map.removeAttachedWidget(m_widgetInformation);
}

// Takes the member by reference and empties it, so a null member means that nothing is pending and
// a second call does nothing.
void Creature::cancelEvent(ScheduledEventPtr& event)
{
    if (event) {
        event->cancel();
        event = nullptr;
    }
}

void Creature::cancelEvent(EventPtr& event)
{
    if (event) {
        event->cancel();
        event = nullptr;
    }
}

void Creature::onCreate() { callCreatureEvent("onCreate"); }

const ThingTypePtr& Creature::getThingType() const
{
    // A creature that wears no outfit yet has no type.
    if (m_outfit.getCategory() >= ThingCategoryInvalid)
        return g_things.getNullThingType();
    return typeOf(m_outfit.getThingTypeId(), m_outfit.getCategory());
}

Point Creature::getDisplacement() const
{
    switch (m_outfit.getCategory()) {
    case ThingCategoryEffect:
        return Point(8, 8);
    case ThingCategoryItem:
        return Point(0, 0);
    default:
        return getThingType()->getDisplacement();
    }
}

// The member pointer picks the axis, so both getters share one set of rules. Unlike
// getDisplacement, which reads only the outfit's own look, this answers with the mount's
// displacement while there is one.
int Creature::displacementAlong(int Point::*axis) const
{
    switch (m_outfit.getCategory()) {
    case ThingCategoryEffect:
        return 8;
    case ThingCategoryItem:
        return 0;
    default:
        // A mounted creature sits where its mount stands.
        if (m_outfit.getMount() != 0)
            return typeOf(m_outfit.getMount(), ThingCategoryCreature)->getDisplacement().*axis;
        return getThingType()->getDisplacement().*axis;
    }
}

int Creature::getDisplacementX() const { return displacementAlong(&Point::x); }
int Creature::getDisplacementY() const { return displacementAlong(&Point::y); }

Light Creature::getLight() const
{
    const Light& typeLight = getThingType()->getLight();
    // The creature's own light needs a colour and at least the type's intensity, so a tie goes to
    // the creature: own 5 against 7 gives the type's light, 7 against 7 the creature's.
    if (m_light.color > 0 && m_light.intensity >= typeLight.intensity)
        return m_light;
    return typeLight;
}

bool Creature::hasLight() const { return getThingType()->hasLight() || getLight().intensity > 0; }

void Creature::onPositionChange(const Position& newPos, const Position& oldPos)
{
    callCreatureEvent("onPositionChange", newPos, oldPos);
}

void Creature::setName(const std::string& name)
{
    if (name == m_name.getText())
        return;
    const std::string oldName = m_name.getText();
    m_name.setText(name);
    noteInformationChange();
    callCreatureEvent("onChangeName", name, oldName);
}

void Creature::setHealthPercent(uint8_t percent)
{
    // The percent starts at 101, outside the real range, so a first report of 100 or 0 still
    // counts as a change and raises its event.
    if (percent == m_healthPercent)
        return;
    m_informationColor = healthColor(percent);
    const uint8_t oldPercent = m_healthPercent;
    m_healthPercent = percent;
    noteInformationChange();
    callCreatureEvent("onHealthPercentChange", percent, oldPercent);
    // Runs after the change event with the percent already stored, so a drop from 40 to 0 raises
    // onHealthPercentChange(0, 40) and then onDeath. A repeated 0 returns early and does not
    // report the death again.
    if (percent == 0)
        callCreatureEvent("onDeath");
}

void Creature::setSpeed(uint16_t speed)
{
    if (speed == m_speed)
        return;
    const uint16_t oldSpeed = m_speed;
    m_speed = speed;
    if (isSpeedFormulaActive())
        m_calculatedStepSpeed = formulaStepSpeed(g_game.getSpeedFormula(), speed);
    // A step in progress is updated at once instead of at its next scheduled update. Both speeds
    // are stored by now, so the update can work with the new ones.
    if (m_walk.walking)
        nextWalkUpdate();
    callCreatureEvent("onSpeedChange", speed, oldSpeed);
}

void Creature::setBaseSpeed(uint16_t baseSpeed) { changeValue(m_baseSpeed, baseSpeed, "onBaseSpeedChange"); }

void Creature::setOutfit(const Outfit& outfit)
{
    notePictureChange();
    // The outfit as it will be kept, so that one that only differs in what
    // putting it on decides (an unset category, the fixed parts below)
    // counts as the same.
    Outfit next = outfit;
    next.resolveCategory();
    // With this feature on, the wings, aura and effect are zeroed and the shader is fixed,
    // whatever the caller passed. It happens before the comparison, so outfits that differ only in
    // these parts raise no event.
    if (g_game.getFeature(Zan::GameWingsAurasEffectsShaders)) {
        next.setWings(0);
        next.setAura(0);
        next.setEffect(0);
        next.setShader("Outfit - Default");
    }
    if (next == m_outfit)
        return;

    const Outfit oldOutfit = m_outfit;
    m_outfit = next;
    m_patternZ = 0;
    m_exactSize = 0;
    m_walk.footStep = 0;
    m_clientId = m_outfit.getThingTypeId();
    // A mounted look uses the second Z pattern when its type has one: 1 pattern gives 0, 2 give 1,
    // and 4 still give 1. The type is looked up through m_outfit, so the new outfit must be stored
    // first.
    if (m_outfit.getCategory() == ThingCategoryCreature && m_outfit.getMount() != 0)
        m_patternZ = static_cast<uint8_t>(std::clamp(getThingType()->getNumPatternZ() - 1, 0, 1));

    if (const TilePtr& tile = g_map.getTile(m_position))
        tile->updateSelectedThing(TileSelectFiltered);

    // Scripts receive the outfit as stored, after the adjustments above, not as the caller passed
    // it.
    callCreatureEvent("onOutfitChange", m_outfit, oldOutfit);
}

void Creature::setDirection(Zan::Direction direction)
{
    notePictureChange();
    if (direction >= Zan::InvalidDirection)
        return;
    m_direction = direction;
    const Zan::Direction drawn = drawnDirection(direction);
    // The true direction is kept in m_direction and only the pattern is reduced: NorthEast stays
    // NorthEast there, while the sprite and the effects that follow it face East.
    m_patternX = drawn;
    for (const AttachedEffectPtr& effect : getAttachedEffects()) {
        if (followsDirection(effect))
            effect->setDirection(drawn);
    }
}

void Creature::noteInformationChange() { g_map.noteOverlayChange(); }

namespace {

void loadInformationIcon(TexturePtr& texture, const std::string& filename)
{
    // The old picture is replaced whatever the load gives, so a file that cannot be loaded leaves
    // no icon instead of a stale one.
    texture = g_textures.getTexture(filename, true);
    g_map.noteOverlayChange();
}

} // namespace

void Creature::setSkullTexture(const std::string& filename) { loadInformationIcon(m_skullTexture, filename); }
void Creature::setEmblemTexture(const std::string& filename) { loadInformationIcon(m_emblemTexture, filename); }
void Creature::setTypeTexture(const std::string& filename) { loadInformationIcon(m_typeTexture, filename); }
void Creature::setIconTexture(const std::string& filename) { loadInformationIcon(m_iconTexture, filename); }
void Creature::setTypingIconTexture(const std::string& filename) { loadInformationIcon(m_typingIconTexture, filename); }

void Creature::setShieldTexture(const std::string& filename, bool blink)
{
    loadInformationIcon(m_shieldTexture, filename);
    m_showShieldTexture = true;
    // Compared with the previous blink state, so this has to run before the new one is stored. A
    // shield that is already blinking keeps its rhythm when the texture is set again.
    if (blink && !m_shieldBlink)
        scheduleShieldUpdate();
    m_shieldBlink = blink;
}

void Creature::scheduleShieldUpdate()
{
    // Dropping a pending toggle first keeps one chain of events per creature; two chains would
    // make the shield flicker unevenly.
    cancelEvent(m_shieldEvent);
    // Held weakly: a blink that goes on for ever must not keep a creature
    // nothing else wants.
    std::weak_ptr<Creature> weak = selfCreature();
    m_shieldEvent = g_dispatcher.scheduleEvent(
        [weak] {
            if (const auto self = weak.lock())
                self->updateShield();
        },
        g_gameConfig.getShieldBlinkTicks());
}

void Creature::updateShield()
{
    noteInformationChange();
    m_showShieldTexture = !m_showShieldTexture;
    // The event that is running now is spent. Each toggle schedules the next one itself, so the
    // blinking ends simply by not scheduling again.
    m_shieldEvent = nullptr;
    if (m_shield != 0 && m_shieldBlink)
        scheduleShieldUpdate();
    else if (!m_shieldBlink)
        m_showShieldTexture = true;
}

void Creature::addTimedSquare(uint8_t color)
{
    notePictureChange();
    m_showTimedSquare = true;
    // A colour the palette lacks shows the square white rather than unseen.
    const int index = color != 0 ? color : 1;
    m_timedSquareColor = Color::isPaletteIndex(index) ? Color::from8bit(index) : Color::white;
    // A new square cancels the hiding of the one before, which would otherwise cut it short. Each
    // square thus gets the full duration.
    cancelEvent(m_timedSquareEvent);
    // A strong pointer is fine here, unlike for the shield: the event runs once, so it extends the
    // creature's life by one square's duration at most.
    auto self = selfCreature();
    m_timedSquareEvent = g_dispatcher.scheduleEvent(
        [self] {
            self->m_showTimedSquare = false;
            self->m_timedSquareEvent = nullptr;
            notePictureChange();
        },
        g_gameConfig.getVolatileSquareDuration());
}

void Creature::setMountShader(const std::string& name)
{
    notePictureChange();
    // The id is cleared first, so an empty or unknown name leaves 0, meaning no mount shader.
    m_mountShaderId = 0;
    if (name.empty())
        return;
    if (const PainterShaderProgramPtr shader = g_shaders.getShader(name))
        m_mountShaderId = shader->getId();
}

void Creature::setDisableWalkAnimation(bool disable)
{
    notePictureChange();
    // This is a count, not a flag, because several attached effects may each stop the animation.
    // Two effects make it 2, detaching one leaves 1 and the feet still rest, and detaching the
    // other gives 0. An extra enable stays at 0.
    if (disable)
        ++m_disableWalkAnimation;
    else if (m_disableWalkAnimation > 1)
        --m_disableWalkAnimation;
    else
        m_disableWalkAnimation = 0;
}

void Creature::sendTyping()
{
    if (!g_game.canPerformGameAction())
        return;
    g_game.getSession()->sendTyping(m_typing);
}

void Creature::setCovered(bool covered)
{
    // Asked on every recording of the creature information: only a change
    // is news.
    if (covered == m_covered)
        return;
    notePictureChange();
    noteInformationChange();
    const bool previous = m_covered;
    m_covered = covered;
    auto self = selfCreature();
    // The scripts are told from a later dispatcher event, not in the middle of the recording that
    // asked. Both values are captured, so the event reports this change even if the state has
    // moved on by then.
    m_coveredEvent = g_dispatcher.addEvent([self, covered, previous] { self->callCreatureEvent("onCovered", covered, previous); });
}

bool Creature::canShoot(int distance) const
{
    const TilePtr tile = getTile();
    return tile && tile->canShoot(distance);
}

void Creature::setWidgetInformation(const UIWidgetPtr& widget)
{
    if (widget == m_widgetInformation)
        return;
    // The previous widget comes off the map before the new one is stored. Passing null therefore
    // just removes the information widget.
    if (m_widgetInformation && !m_widgetInformation->isDestroyed())
        g_map.removeAttachedWidget(m_widgetInformation);
    m_widgetInformation = widget;
    noteInformationChange();
    if (!widget)
        return;
    widget->setDraggable(false);
    if (!g_map.isWidgetAttached(widget))
        g_map.addAttachedWidget(widget, selfCreature());
}

void Creature::setText(const std::string& text, const Color& color)
{
    // The text object is made on first use; until then getText answers with an empty string.
    if (!m_text)
        m_text = std::make_shared<StaticText>();
    m_text->setText(text);
    m_text->setColor(color);
}

std::string Creature::getText() const { return m_text ? m_text->getText() : std::string(); }

void Creature::onAttachEffect(const AttachedEffectPtr& effect)
{
    notePictureChange();
    // Each disabling effect adds one to the count here and takes it off in onDetachEffect, so the
    // two hooks must test the same condition.
    if (effect->isDisabledWalkAnimation())
        setDisableWalkAnimation(true);
    if (followsDirection(effect))
        effect->setDirection(drawnDirection(m_direction));
}

void Creature::onAttachEffectEvent(const AttachedEffectPtr& effect)
{
    // A look that is already temporary is not transformed again; otherwise the temporary look
    // would be saved as the outfit to return to.
    if (!effect->isTransform() || m_outfit.isTemporary())
        return;
    const ThingTypePtr* type = effect->getThingType();
    if (!type || !*type || (*type)->isNull())
        return;
    // Saved before the look changes, and on the effect itself, so onDetachEffect can put it back.
    effect->setSavedOutfit(m_outfit);
    Outfit look = m_outfit;
    look.setTemporary(true);
    look.setCategory((*type)->getCategory());
    // A creature type is named by the outfit's main id, while the other categories use the
    // auxiliary id.
    if (look.getCategory() == ThingCategoryCreature)
        look.setId((*type)->getId());
    else
        look.setAuxId((*type)->getId());
    setOutfit(look);
}

void Creature::onDetachEffect(const AttachedEffectPtr& effect)
{
    notePictureChange();
    if (effect->isDisabledWalkAnimation())
        setDisableWalkAnimation(false);
    // The saved outfit's category tells whether there is one to return to, so an effect whose
    // transformation was skipped does not overwrite the current look.
    if (effect->isTransform() && effect->getSavedOutfit().getCategory() != ThingCategoryInvalid)
        setOutfit(effect->getSavedOutfit());
}
