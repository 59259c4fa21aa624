/*
 * Turns a Qt key combination into a system-wide hot key by grabbing it on the X root window.
 * registerKey translates the key and modifiers, grabs them and remembers what it grabbed;
 * nativeEventFilter then recognises the key events among those Qt receives and emits the signal.
 * unregisterKey releases exactly the remembered grabs, so the keycodes, modifiers and Num Lock
 * mask must stay unchanged while a key is registered.
 */
#include "platform/linux/x11globalhotkey.h"

#include "platform/linux/x11connection.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace {

constexpr xcb_keysym_t keysymSpace = 0x0020;
constexpr xcb_keysym_t keysymNumLock = 0xff7f;

// Covers space, F1 to F35, letters and digits; 0 means the key is not supported. Function keys are
// consecutive in both numberings, so F5 becomes 0xffbe + 4 = 0xffc2. Letters use the lower-case
// keysym, the one a key gives without Shift: Qt's A, 0x41, becomes 0x61.
xcb_keysym_t keysymFor(int qtKey)
{
    if (qtKey == Qt::Key_Space)
        return keysymSpace;
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35)
        return 0xffbe + xcb_keysym_t(qtKey - Qt::Key_F1); // XK_F1 ...
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return xcb_keysym_t(QChar(qtKey).toLower().unicode());
    return 0;
}

// The modifier bit that Num Lock sets on this server (usually Mod2).
uint16_t findNumLockMask(xcb_connection_t *c, xcb_key_symbols_t *symbols)
{
    uint16_t mask = 0;
    xcb_keycode_t *numLock = xcb_key_symbols_get_keycode(symbols, keysymNumLock);
    xcb_get_modifier_mapping_reply_t *reply =
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
    if (reply && numLock) {
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply);
        const int perModifier = reply->keycodes_per_modifier;
        // The table has eight rows, one per modifier, each perModifier keycodes long. The row
        // number is the bit number: Num Lock found in row 4 gives 1 << 4 = 16, which is Mod2.
        for (int m = 0; m < 8 && !mask; ++m) {
            for (int k = 0; k < perModifier; ++k) {
                const xcb_keycode_t code = codes[m * perModifier + k];
                // A zero in the table is an unused slot and a zero in numLock ends the list, so
                // neither may count as a match.
                for (xcb_keycode_t *n = numLock; code && *n; ++n) {
                    if (*n == code)
                        mask = uint16_t(1 << m);
                }
            }
        }
    }
    std::free(reply);
    std::free(numLock);
    return mask ? mask : uint16_t(XCB_MOD_MASK_2);
}

} // namespace

// The filter is installed only here, so the application object must exist before this one is
// created.
X11GlobalHotKey::X11GlobalHotKey()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installNativeEventFilter(this);
}

X11GlobalHotKey::~X11GlobalHotKey()
{
    unregisterKey();
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11GlobalHotKey::isAvailable() const
{
    return X11Connection::connection() != nullptr;
}

// The server matches a grab against the exact modifier state, so each lock combination needs its
// own grab. With Num Lock on Mod2 the extra bits are 0, 2, 16 and 18. Grabbing and releasing both
// use this list.
QList<uint16_t> X11GlobalHotKey::lockVariants() const
{
    const uint16_t lock = XCB_MOD_MASK_LOCK;
    return {0, lock, m_numLockMask, uint16_t(lock | m_numLockMask)};
}

Status X11GlobalHotKey::registerKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // The old key goes first, while m_numLockMask still holds the value it was grabbed with. A
    // failure further down therefore leaves no hot key registered, not the previous one.
    unregisterKey();
    xcb_connection_t *c = X11Connection::connection();
    if (!c)
        return Status::failure(QString::fromLatin1(unavailable));
    const xcb_window_t root = X11Connection::root();
    const xcb_keysym_t keysym = keysymFor(qtKey);
    if (!keysym)
        return Status::failure(QString::fromLatin1(noSuchKey));

    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
    m_numLockMask = findNumLockMask(c, symbols);
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
    QList<uint8_t> keycodes;
    // The list ends with a zero keycode. Repeated keycodes are dropped so that no combination is
    // grabbed twice.
    for (xcb_keycode_t *k = codes; k && *k; ++k) {
        if (!keycodes.contains(*k))
            keycodes << *k;
    }
    std::free(codes);
    xcb_key_symbols_free(symbols);
    if (keycodes.isEmpty())
        return Status::failure(QString::fromLatin1(noSuchKey));

    // Alt is taken to be Mod1 and Meta to be Mod4, the usual X layout. Ctrl+Alt gives 4 | 8 = 12.
    uint16_t mods = 0;
    if (modifiers & Qt::AltModifier)
        mods |= XCB_MOD_MASK_1;
    if (modifiers & Qt::ControlModifier)
        mods |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::ShiftModifier)
        mods |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::MetaModifier)
        mods |= XCB_MOD_MASK_4;

    // Checked requests: a combination another client holds answers BadAccess.
    QList<xcb_void_cookie_t> cookies;
    // All requests are sent before any answer is awaited, four for each keycode.
    for (uint8_t code : keycodes) {
        for (uint16_t variant : lockVariants()) {
            cookies << xcb_grab_key_checked(c, 1, root, uint16_t(mods | variant), code,
                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        }
    }
    bool refused = false;
    // The loop goes on after the first refusal so that every cookie is checked and every error
    // freed.
    for (const xcb_void_cookie_t &cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(c, cookie)) {
            refused = true;
            std::free(error);
        }
    }
    // Recorded even when a grab was refused, because unregisterKey works from these fields and
    // returns at once unless m_registered is set.
    m_keycodes = keycodes;
    m_modifiers = mods;
    m_registered = true;
    if (refused) {
        // Release the variants that did succeed: half a hot key would be a surprise.
        unregisterKey();
        return Status::failure(QString::fromLatin1(taken));
    }
    return {};
}

// May be called at any time, as it does nothing when no key is registered. Releasing a variant
// that was refused is harmless: the server drops only this client's own grabs.
void X11GlobalHotKey::unregisterKey()
{
    if (!m_registered)
        return;
    m_registered = false;
    xcb_connection_t *c = X11Connection::connection();
    if (!c)
        return;
    const xcb_window_t root = X11Connection::root();
    for (uint8_t code : std::as_const(m_keycodes)) {
        for (uint16_t variant : lockVariants())
            xcb_ungrab_key(c, code, root, uint16_t(m_modifiers | variant));
    }
    xcb_flush(c);
    m_keycodes.clear();
}

bool X11GlobalHotKey::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_registered || eventType != "xcb_generic_event_t")
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    // The top bit only marks events sent by another client, so it is masked off before the type is
    // compared.
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    auto *key = reinterpret_cast<xcb_key_press_event_t *>(event);
    // Lock bits are removed here, and the mask below also discards mouse buttons and anything else
    // outside the four supported modifiers. Ctrl+Alt with Num Lock on Mod2 arrives as 4 + 8 + 16 =
    // 28 and becomes 12, equal to m_modifiers.
    const uint16_t relevant = key->state & ~uint16_t(XCB_MOD_MASK_LOCK | m_numLockMask);
    const uint16_t wanted = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1
                            | XCB_MOD_MASK_4;
    if (key->event != X11Connection::root() || !m_keycodes.contains(key->detail)
        || (relevant & wanted) != m_modifiers)
        return false;
    // Queued, so that receivers run from the event loop and not inside the event filter. The
    // release is swallowed as well but signals nothing.
    if (type == XCB_KEY_PRESS)
        QMetaObject::invokeMethod(this, &GlobalHotKey::pressed, Qt::QueuedConnection);
    return true;
}
