// Program entry: the tone engine comes up before the window and goes down after it.
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QWindow>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "audio_output.h"
#include "main_window.h"
#include "quellet_identity.h"

namespace {

// True while the application object is being made: a fatal message from Qt then means that no
// window system could be reached.
bool startingGui = false;
QtMessageHandler qtDefaultHandler = nullptr;

const char* envOrNone(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

void printNoDisplay() {
    const char* x11 = envOrNone("DISPLAY");
    const char* wayland = envOrNone("WAYLAND_DISPLAY");
    std::fprintf(stderr,
                 "Fatal error: Couldn't connect to a display (DISPLAY=%s, WAYLAND_DISPLAY=%s)! "
                 "Quellet needs a desktop session: start it there, or under Xvfb.\n",
                 x11 ? x11 : "unset", wayland ? wayland : "unset");
}

// Qt reports a window system it cannot reach with a fatal message and then aborts (a core
// dump). Catch that one case and leave with a clear message and exit code 1 instead.
void startupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg && startingGui) {
        printNoDisplay();
        std::fflush(stderr);
        std::_Exit(1);
    }
    qtDefaultHandler(type, context, text);
}

// Ctrl+C, a terminal hang-up or a plain kill close the window as a close request does, so the
// tone fades out instead of being cut. A second signal ends the program at once; a signal
// ignored on entry (nohup, a background job) stays ignored.
int signalPipe[2] = {-1, -1};

void onStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
}

void closeOnStopSignals(QWidget* window) {
    if (pipe(signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window, notifier] {
        notifier->setEnabled(false);
        window->close();
    });
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_RESETHAND;  // the second one takes the default action
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous = {};
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

QIcon appIcon() {
    // The installed theme icon, else the copies built into the program.
    QIcon icon = QIcon::fromTheme(QStringLiteral("quellet"));
    if (!icon.isNull()) return icon;
    const QDir builtIn(QStringLiteral(":/quellet/icons"));
    for (const QString& name : builtIn.entryList({QStringLiteral("*.png")}, QDir::Files))
        icon.addFile(builtIn.filePath(name));
    return icon;
}

// The fatal message: on standard error, and as a modal box captioned "Error" where a screen
// can show one.
void showFatalError(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    if (!qApp) return;
    // On a platform without a screen nobody could dismiss the box.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QString::fromUtf8(text),
                    QMessageBox::Ok);
    box.exec();
}

}  // namespace

// The program takes no command line: --help and --version answer and end it, anything else is
// ignored, and Qt never sees it (its own options such as -style or -platform change nothing).
bool answeredCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf(
                "Usage: quellet [--help | --version]\n\n"
                "Sounds a steady reference tone for tuning musical instruments. Pick the\n"
                "note with the octave and note buttons, A4 in the list (Reset returns to\n"
                "440 Hz) and the loudness with the slider. Other arguments are ignored.\n\n"
                "  --help     show this help and exit\n"
                "  --version  show the version and exit\n");
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("quellet %s\n", QUELLET_VERSION);
            return true;
        }
    }
    return false;
}

int main(int argc, char** argv) {
    if (answeredCommandLine(argc, argv)) return 0;
    if (!envOrNone("QT_QPA_PLATFORM") && !envOrNone("DISPLAY") && !envOrNone("WAYLAND_DISPLAY")) {
        printNoDisplay();
        return 1;
    }
    qtDefaultHandler = qInstallMessageHandler(startupMessageHandler);
    startingGui = true;
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    startingGui = false;
    QApplication::setApplicationName(QStringLiteral(QUELLET_NAME));
    QGuiApplication::setDesktopFileName(QStringLiteral("quellet"));
    QApplication::setWindowIcon(appIcon());

    // audioInit has released what it took before it reports a failure.
    const AudioStartResult started = audioInit();
    if (started != AUDIO_STARTED) {
        showFatalError(audioStartErrorText(started));
        return 0;
    }

    MainWindow* window = createMainWindow();
    if (window) {
        window->show();
        if (!window->windowHandle() || !window->windowHandle()->handle()) {
            destroyMainWindow();
            window = nullptr;
        }
    }
    if (!window) {
        // The engine is stopped first so the stream ends cleanly, not with the process.
        audioShutdown();
        showFatalError("Fatal error: Couldn't create dialog!");
        return 1;
    }

    closeOnStopSignals(window);
    app.exec();  // ends when the window has closed
    destroyMainWindow();
    audioShutdown();
    return 0;
}
