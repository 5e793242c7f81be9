#include "ui/UIManager.h"

#include "graphics/DrawPoolManager.h"
#include "core/StartupOrder.h"

UIManager g_ui ZANTOR_STARTUP(Ui);

void UIManager::terminate()
{
    if (m_rootWidget)
        m_rootWidget->destroy();
    m_rootWidget.reset();
    m_keyboardReceiver.reset();
    m_mouseReceiver.reset();
}

void UIManager::inputEvent(const InputEvent& event)
{
    switch (event.type) {
    case Fw::MouseMoveInputEvent:
    case Fw::MousePressInputEvent:
    case Fw::MouseReleaseInputEvent:
    case Fw::MouseWheelInputEvent:
        m_mousePosition = event.mousePosition;
        break;
    default:
        break;
    }
}

void UIManager::render()
{
    if (!m_rootWidget)
        return;
    const Size size = g_drawPool.getSize();
    const Rect rect(0, 0, size.width(), size.height());
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] { m_rootWidget->draw(rect); });
}
