/*
 * Registers one key combination with the platform grabber and passes its presses on to a callback.
 * Construction creates the grabber and observes the settings but registers nothing: that waits for
 * applyCurrentSetting() or the first settings change. The last status and the last choice tried
 * are kept together, and the observer uses both to decide whether to register again.
 */
#include "app/hotkeymanager.h"

#include "model/l10n.h"
#include "platform/globalhotkey.h"
#include "platform/notificationcenter.h"

// Never deleted, so its destructor does not run among the static destructors at exit.
HotKeyManager &HotKeyManager::shared()
{
    static HotKeyManager *manager = new HotKeyManager;
    return *manager;
}

HotKeyManager::HotKeyManager()
{
    setGrabber(GlobalHotKey::create());
    // Settings changes arrive synchronously: a new choice is registered before its
    // setter returns. Other settings leave a key that took alone; one that did not take
    // is tried again.
    NotificationCenter::shared().observe(QLatin1String(AppSettings::changed), this, [this] {
        // m_applied is empty before the first registration and then differs from any choice, so
        // the first settings change registers too.
        if (!m_lastStatus || m_applied != AppSettings::visorHotKey())
            applyCurrentSetting();
    });
}

// Defined here, where GlobalHotKey is a complete type, as the unique_ptr needs to delete it.
HotKeyManager::~HotKeyManager() = default;

void HotKeyManager::setGrabber(std::unique_ptr<GlobalHotKey> grabber)
{
    // The old grabber is destroyed here and its connection goes with it. The new one holds no key
    // until applyCurrentSetting() runs.
    m_grabber = std::move(grabber);
    if (m_grabber)
        connect(m_grabber.get(), &GlobalHotKey::pressed, this, &HotKeyManager::onPressed);
}

bool HotKeyManager::isAvailable() const
{
    return m_grabber && m_grabber->isAvailable();
}

std::pair<int, Qt::KeyboardModifiers> HotKeyManager::keyFor(VisorHotKey choice)
{
    switch (choice) {
    case VisorHotKey::controlSpace:
        return {Qt::Key_Space, Qt::ControlModifier};
    case VisorHotKey::controlOptionSpace:
        return {Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier};
    case VisorHotKey::f13:
        return {Qt::Key_F13, Qt::NoModifier};
    // Leaves the switch for the shared return, so a value outside the enumeration also gets
    // Alt+Space.
    case VisorHotKey::optionSpace:
        break;
    }
    return {Qt::Key_Space, Qt::AltModifier};
}

Status HotKeyManager::applyCurrentSetting()
{
    if (!isAvailable()) {
        if (m_grabber)
            m_grabber->unregisterKey();
        // m_applied stays as it was; the failed status alone makes the next settings change try
        // again.
        m_lastStatus = Status::failure(
            L10n::tr(QStringLiteral("Las teclas globales no están disponibles en esta sesión "
                                    "(se necesita X11)."),
                     QStringLiteral("Global keys are not available in this session "
                                    "(X11 is needed).")));
        return m_lastStatus;
    }
    // Recorded before the outcome is known; a refused choice is tried again because of its status,
    // not because of this field.
    m_applied = AppSettings::visorHotKey();
    const auto [key, modifiers] = keyFor(*m_applied);
    const Status grabbed = m_grabber->registerKey(key, modifiers);
    // Failures are told apart by their error text: any text other than noSuchKey is reported as a
    // combination in use.
    if (grabbed) {
        m_lastStatus = {};
    } else if (grabbed.error() == QLatin1String(GlobalHotKey::noSuchKey)) {
        m_lastStatus = Status::failure(
            L10n::tr(QStringLiteral("No se pudo registrar la tecla rápida del Visor: el teclado "
                                    "no tiene esa tecla."),
                     QStringLiteral("Could not register the Visor hot key: the keyboard has no "
                                    "such key.")));
    } else {
        m_lastStatus = Status::failure(
            L10n::tr(QStringLiteral("No se pudo registrar la tecla rápida del Visor: otro "
                                    "programa ya usa esa combinación."),
                     QStringLiteral("Could not register the Visor hot key: another program "
                                    "already uses that combination.")));
    }
    if (!m_lastStatus)
        qWarning("%s", qPrintable(m_lastStatus.error()));
    return m_lastStatus;
}

void HotKeyManager::onPressed()
{
    // Calling an empty std::function would throw.
    if (onHotKey)
        onHotKey();
}
