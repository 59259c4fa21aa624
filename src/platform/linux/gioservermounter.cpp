/*
 * Mounts a server address through GIO and finds the local folder that shows it. mount() blocks the
 * thread it is called on: it starts the asynchronous mount and runs a loop until onMounted()
 * stores the outcome and quits it. Meanwhile GIO's password and question signals arrive on that
 * same thread and are answered through the MountInteraction, or aborted when there is none. The
 * callbacks share one MountRun, which has to outlive the loop and the signal connections.
 */
#include "platform/servermounter.h"

#include <gio/gio.h>

#include <QByteArray>
#include <QThread>

#include <sys/stat.h>

namespace {

// State of one mount, living on the mounting thread's stack while its loop runs.
struct MountRun {
    QUrl url;
    MountInteraction *interaction = nullptr;
    GMainLoop *loop = nullptr;
    // Stays null on success; otherwise filled by onMounted() and freed at the end of mount().
    GError *error = nullptr;
    bool urlCredentialsUsed = false;
};

QString fromUtf8(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

void onAskPassword(GMountOperation *op, const char *message, const char *defaultUser,
                   const char *defaultDomain, GAskPasswordFlags flags, gpointer data)
{
    auto *run = static_cast<MountRun *>(data);
    // Credentials typed into the address answer once; asking again means they were wrong.
    if (!run->urlCredentialsUsed && !run->url.password().isEmpty()) {
        run->urlCredentialsUsed = true;
        g_mount_operation_set_username(op, run->url.userName().toUtf8().constData());
        g_mount_operation_set_password(op, run->url.password().toUtf8().constData());
        // Tells the backend to keep the password neither for the session nor permanently.
        g_mount_operation_set_password_save(op, G_PASSWORD_SAVE_NEVER);
        g_mount_operation_reply(op, G_MOUNT_OPERATION_HANDLED);
        return;
    }
    run->urlCredentialsUsed = true;
    if (!run->interaction) {
        g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
        return;
    }
    MountInteraction::PasswordRequest request;
    request.message = fromUtf8(message);
    request.defaultUser = fromUtf8(defaultUser);
    if (request.defaultUser.isEmpty())
        request.defaultUser = run->url.userName();
    request.defaultDomain = fromUtf8(defaultDomain);
    request.needUser = flags & G_ASK_PASSWORD_NEED_USERNAME;
    request.needDomain = flags & G_ASK_PASSWORD_NEED_DOMAIN;
    request.needPassword = flags & G_ASK_PASSWORD_NEED_PASSWORD;
    request.anonymousAllowed = flags & G_ASK_PASSWORD_ANONYMOUS_SUPPORTED;
    // The mount stands still until this returns, as GIO waits for the reply; an empty result
    // aborts it.
    const auto reply = run->interaction->askPassword(request);
    if (!reply) {
        g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
        return;
    }
    g_mount_operation_set_anonymous(op, reply->anonymous);
    g_mount_operation_set_username(op, reply->user.toUtf8().constData());
    g_mount_operation_set_domain(op, reply->domain.toUtf8().constData());
    g_mount_operation_set_password(op, reply->password.toUtf8().constData());
    g_mount_operation_set_password_save(op, G_PASSWORD_SAVE_NEVER);
    g_mount_operation_reply(op, G_MOUNT_OPERATION_HANDLED);
}

void onAskQuestion(GMountOperation *op, const char *message, GStrv choices, gpointer data)
{
    auto *run = static_cast<MountRun *>(data);
    QStringList answers;
    for (GStrv c = choices; c && *c; ++c)
        answers << QString::fromUtf8(*c);
    const int choice = run->interaction ? run->interaction->askQuestion(fromUtf8(message), answers)
                                        : -1;
    // With two answers only 0 and 1 pass. The -1 used without an interaction aborts, and so does
    // any choice when GIO sent no answers.
    if (choice < 0 || choice >= answers.size()) {
        g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
        return;
    }
    g_mount_operation_set_choice(op, choice);
    g_mount_operation_reply(op, G_MOUNT_OPERATION_HANDLED);
}

void onMounted(GObject *source, GAsyncResult *result, gpointer data)
{
    auto *run = static_cast<MountRun *>(data);
    // The returned boolean can be dropped because run->error tells the same. The call is still
    // needed to collect the outcome.
    g_file_mount_enclosing_volume_finish(G_FILE(source), result, &run->error);
    g_main_loop_quit(run->loop);
}

// The folder that shows the share: the mount's root, else the address's own path.
QString localPathOf(GFile *file)
{
    QString path;
    if (GMount *mount = g_file_find_enclosing_mount(file, nullptr, nullptr)) {
        GFile *root = g_mount_get_root(mount);
        // Null when the root has no local path; fromUtf8() makes that an empty string, which leads
        // to the fallback below.
        char *p = g_file_get_path(root);
        path = fromUtf8(p);
        g_free(p);
        g_object_unref(root);
        g_object_unref(mount);
    }
    if (path.isEmpty()) {
        char *p = g_file_get_path(file);
        path = fromUtf8(p);
        g_free(p);
    }
    return path;
}

// gvfs-fuse shows a new mount under its folder a moment after the mount itself ends (it
// learns of it from the daemon); on a busy machine the folder can be missing when the
// pane opens it. Waits a little for it, on the mounting thread.
void waitForFolder(const QString &path)
{
    const QByteArray native = path.toUtf8();
    struct stat st;
    // 60 tries with 50 ms between them give up after about 3 seconds. The caller is not told, and
    // mount() returns the path either way.
    for (int i = 0; i < 60; ++i) {
        if (::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            return;
        QThread::msleep(50);
    }
}

class GioServerMounter final : public ServerMounter
{
public:
    Result<Mounted> mount(const QUrl &url, MountInteraction *interaction) override
    {
        // The operation's signals and the completion are delivered on this thread's own
        // context, so the worker runs a loop of its own and the main thread stays free to
        // show the questions.
        GMainContext *context = g_main_context_new();
        // Has to come before the mount is started: GIO delivers the completion on the context that
        // is the thread's default at that moment.
        g_main_context_push_thread_default(context);

        MountRun run;
        run.url = url;
        run.interaction = interaction;
        run.loop = g_main_loop_new(context, FALSE);
        // The password is left out of the URI and reaches GIO only through onAskPassword(), which
        // takes it from run.url.
        const QByteArray uri = url.toString(QUrl::FullyEncoded | QUrl::RemovePassword).toUtf8();
        GFile *file = g_file_new_for_uri(uri.constData());
        GMountOperation *op = g_mount_operation_new();
        g_signal_connect(op, "ask-password", G_CALLBACK(onAskPassword), &run);
        g_signal_connect(op, "ask-question", G_CALLBACK(onAskQuestion), &run);
        g_file_mount_enclosing_volume(file, G_MOUNT_MOUNT_NONE, op, nullptr, onMounted, &run);
        g_main_loop_run(run.loop);

        Result<Mounted> result = Mounted{};
        // GIO uses this code when the user has already been dealt with, for instance after an
        // aborted question, so it comes back as a value with the flag set and not as an error to
        // show.
        if (run.error && g_error_matches(run.error, G_IO_ERROR, G_IO_ERROR_FAILED_HANDLED)) {
            result = Mounted{true, {}};
        } else if (run.error
                   && !g_error_matches(run.error, G_IO_ERROR, G_IO_ERROR_ALREADY_MOUNTED)) {
            result = Result<Mounted>::failure(QString::fromUtf8(run.error->message));
        } else {
            // Reached after a fresh mount and also for an address that was mounted before, which
            // counts as success.
            const QString path = localPathOf(file);
            if (!path.isEmpty())
                waitForFolder(path);
            // The path can be empty here, when GIO knows no local folder for the mount.
            result = Mounted{false, path};
        }
        if (run.error)
            g_error_free(run.error);
        // GIO may still hold a reference to the operation, so the unref alone might leave handlers
        // pointing at run after this call has returned.
        g_signal_handlers_disconnect_by_data(op, &run);
        g_object_unref(op);
        g_object_unref(file);
        g_main_loop_unref(run.loop);
        // Undoes the push above on the same thread, so later GIO calls here do not land on a
        // context that no loop runs.
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        return result;
    }
};

ServerMounter *&installedMounter()
{
    static ServerMounter *mounter = nullptr;
    return mounter;
}

} // namespace

ServerMounter &ServerMounter::shared()
{
    static GioServerMounter system;
    return installedMounter() ? *installedMounter() : system;
}

void ServerMounter::setSharedForTesting(ServerMounter *mounter)
{
    // Not owned here, so it must live as long as it is installed; null brings the system's mounter
    // back.
    installedMounter() = mounter;
}
