#pragma once

#include "model/settings.h"
#include "platform/result.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class GlobalHotKey;

// The visor's system-wide hot key: registers the combination named by "visorHotKey" and
// calls onHotKey on the main thread, from the event loop, whenever it is pressed. One
// shared instance for the process. Main thread.
class HotKeyManager : public QObject
{
    Q_OBJECT
public:
    static HotKeyManager &shared();

    // What a press does; none means a press does nothing.
    std::function<void()> onHotKey;

    // Registers the key of the current setting, replacing any earlier registration. The
    // answer says whether it took: a combination another program holds, or a session
    // without global keys (Wayland, no X server), is refused.
    Status applyCurrentSetting();
    // The answer of the last applyCurrentSetting(); the settings window shows it.
    const Status &lastStatus() const { return m_lastStatus; }
    bool isAvailable() const;

    // The Qt key and modifiers of a choice (Option is Alt, Control stays Control).
    static std::pair<int, Qt::KeyboardModifiers> keyFor(VisorHotKey choice);

    // Replaces the platform grabber (tests); the manager takes it.
    void setGrabber(std::unique_ptr<GlobalHotKey> grabber);

private:
    HotKeyManager();
    ~HotKeyManager() override;
    void onPressed();

    std::unique_ptr<GlobalHotKey> m_grabber;
    Status m_lastStatus;
    std::optional<VisorHotKey> m_applied; // the choice of the last registration
};
