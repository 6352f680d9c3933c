#include "TestPluginGui.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

#include "TestPlugin.h"
#include "TestPluginModes.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace zelvor::testplugin {
namespace {

enum class EditorKind { NoEditor, Normal, NoTitle, FloatingOnly, NoPreference, TooNarrow, TooTall, FixedSize, Toolkit,
                        XEmbed, XEmbedNotified, Served, BlockingSocket };

EditorKind editorKindOf(const clap_plugin* plugin) {
    if (plugin == nullptr || plugin->desc == nullptr || plugin->desc->id == nullptr) return EditorKind::NoEditor;
    const char* id = plugin->desc->id;
    static const std::pair<const char*, EditorKind> kKinds[] = {
        {kEditorId, EditorKind::Normal},           {kEditorNoTitleId, EditorKind::NoTitle},
        {kEditorFloatingOnlyId, EditorKind::FloatingOnly}, {kEditorNoPreferenceId, EditorKind::NoPreference},
        {kEditorTooNarrowId, EditorKind::TooNarrow}, {kEditorTooTallId, EditorKind::TooTall},
        {kEditorFixedSizeId, EditorKind::FixedSize}, {kEditorToolkitId, EditorKind::Toolkit},
        {kEditorXEmbedId, EditorKind::XEmbed},     {kEditorXEmbedNotifiedId, EditorKind::XEmbedNotified},
        {kEditorServedId, EditorKind::Served},     {kEditorBlockingSocketId, EditorKind::BlockingSocket},
    };
    for (const auto& [editorId, kind] : kKinds)
        if (std::strcmp(id, editorId) == 0) return kind;
    return EditorKind::NoEditor;
}

// The editors that map their window themselves once an event of their X connection told them to
// (see TestPluginModes.h), served through the host's "clap.posix-fd-support".
bool mapsOnEvent(EditorKind kind) {
    return kind == EditorKind::XEmbed || kind == EditorKind::XEmbedNotified || kind == EditorKind::Served;
}

struct Editor {
    bool created = false;
    bool floating = false;
    double scale = 0;
    uint32_t scaleCalls = 0;
    uint32_t width = kEditorWidth;
    uint32_t height = kEditorHeight;
    Display* display = nullptr;
    Window window = 0;
    // The editors that map on an event: the drawing context, and whether the event came (the
    // window may be mapped).
    GC gc = nullptr;
    bool embedded = false;
    // The descriptor registered with the host's descriptor support, while it is.
    const clap_host* host = nullptr;
    const clap_host_posix_fd_support* hostFds = nullptr;
    int registeredFd = -1;
    // kEditorBlockingSocketId: both ends of its socket pair, blocking; [0] is registered.
    int helperSockets[2] = {-1, -1};

    ~Editor() {
        if (hostFds != nullptr) hostFds->unregister_fd(host, registeredFd);
        for (int fd : helperSockets)
            if (fd >= 0) close(fd);
        if (display == nullptr) return;
        if (gc != nullptr) XFreeGC(display, gc);
        if (window != 0) XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
};

std::mutex gMutex;
std::map<const clap_plugin*, std::unique_ptr<Editor>> gEditors;

// The editor of a plug-in object; null until create. The CLAP rules keep every call on the main
// thread, the lock only guards the map against objects made and destroyed on other threads.
Editor* editorOf(const clap_plugin* plugin) {
    std::lock_guard<std::mutex> lock(gMutex);
    auto found = gEditors.find(plugin);
    return found == gEditors.end() ? nullptr : found->second.get();
}

bool supports(EditorKind kind, bool isFloating) {
    switch (kind) {
    case EditorKind::NoEditor: return false;
    case EditorKind::FloatingOnly: return isFloating;
    case EditorKind::NoPreference:
    case EditorKind::Toolkit: return true;
    default: return !isFloating;
    }
}

bool isApiSupported(const clap_plugin* plugin, const char* api, bool isFloating) noexcept {
    return api != nullptr && std::strcmp(api, CLAP_WINDOW_API_X11) == 0 && supports(editorKindOf(plugin), isFloating);
}

bool getPreferredApi(const clap_plugin* plugin, const char** api, bool* isFloating) noexcept {
    const EditorKind kind = editorKindOf(plugin);
    if (kind == EditorKind::FloatingOnly || kind == EditorKind::NoPreference || api == nullptr ||
        isFloating == nullptr)
        return false;
    *api = CLAP_WINDOW_API_X11;
    *isFloating = false;
    return true;
}

bool create(const clap_plugin* plugin, const char* api, bool isFloating) noexcept {
    if (!isApiSupported(plugin, api, isFloating)) return false;
    std::lock_guard<std::mutex> lock(gMutex);
    std::unique_ptr<Editor>& editor = gEditors[plugin];
    if (editor && editor->created) return false;
    editor = std::make_unique<Editor>();
    editor->created = true;
    editor->floating = isFloating;
    if (editorKindOf(plugin) == EditorKind::Toolkit) {
        // A toolkit connects at once and trusts its connection: without a display such an
        // editor ends its process right here (the toolkit's own abort, or a null dereference).
        editor->display = XOpenDisplay(nullptr);
        if (editor->display == nullptr) std::abort();
    }
    return true;
}

void destroy(const clap_plugin* plugin) noexcept { forgetEditor(plugin); }

bool setScale(const clap_plugin* plugin, double scale) noexcept {
    Editor* editor = editorOf(plugin);
    if (editor == nullptr) return false;
    editor->scale = scale;
    ++editor->scaleCalls;
    return scale > 0;
}

double lastScale(const clap_plugin* plugin) {
    Editor* editor = editorOf(plugin);
    return editor != nullptr ? editor->scale : 0;
}

uint32_t scaleCalls(const clap_plugin* plugin) {
    Editor* editor = editorOf(plugin);
    return editor != nullptr ? editor->scaleCalls : 0;
}

bool getSize(const clap_plugin* plugin, uint32_t* width, uint32_t* height) noexcept {
    Editor* editor = editorOf(plugin);
    if (editor == nullptr || width == nullptr || height == nullptr) return false;
    switch (editorKindOf(plugin)) {
    case EditorKind::TooNarrow: *width = 9, *height = 300; break;
    case EditorKind::TooTall: *width = 800, *height = 16001; break;
    default: *width = editor->width, *height = editor->height; break;
    }
    return true;
}

bool canResize(const clap_plugin* plugin) noexcept { return editorKindOf(plugin) != EditorKind::FixedSize; }

bool getResizeHints(const clap_plugin* plugin, clap_gui_resize_hints* hints) noexcept {
    if (hints == nullptr) return false;
    const bool resizable = canResize(plugin);
    *hints = clap_gui_resize_hints{resizable, resizable, false, 0, 0};
    return true;
}

bool adjustSize(const clap_plugin* plugin, uint32_t* width, uint32_t* height) noexcept {
    if (!canResize(plugin) || width == nullptr || height == nullptr) return false;
    *width = std::clamp(*width, kEditorMinSize, kEditorMaxSize);
    *height = std::clamp(*height, kEditorMinSize, kEditorMaxSize);
    return true;
}

bool setSize(const clap_plugin* plugin, uint32_t width, uint32_t height) noexcept {
    Editor* editor = editorOf(plugin);
    if (editor == nullptr || !canResize(plugin)) return false;
    if (width < kEditorMinSize || width > kEditorMaxSize || height < kEditorMinSize || height > kEditorMaxSize)
        return false;
    editor->width = width;
    editor->height = height;
    // kEditorXEmbedNotifiedId leaves its connection alone until it is embedded (an XFlush reads
    // what arrived into the Xlib queue): its window takes the size when it maps.
    const bool waiting = editorKindOf(plugin) == EditorKind::XEmbedNotified && !editor->embedded;
    if (editor->window != 0 && !waiting) {
        XResizeWindow(editor->display, editor->window, width, height);
        XFlush(editor->display);
    }
    return true;
}

// A pixel of kEditorColour in the screen's default colour map (white when it cannot be had).
unsigned long editorPixel(Display* display) {
    const int screen = DefaultScreen(display);
    XColor colour{};
    colour.red = uint16_t(((kEditorColour >> 16) & 0xFF) * 257);
    colour.green = uint16_t(((kEditorColour >> 8) & 0xFF) * 257);
    colour.blue = uint16_t((kEditorColour & 0xFF) * 257);
    if (XAllocColor(display, DefaultColormap(display, screen), &colour)) return colour.pixel;
    return WhitePixel(display, screen);
}

// Registers fd for reading with the host's descriptor support, when the host offers it.
void registerWithHost(const clap_plugin* plugin, Editor& editor, int fd) {
    editor.host = TestPlugin::hostOf(plugin);
    const auto* fds = editor.host != nullptr && editor.host->get_extension != nullptr
                          ? static_cast<const clap_host_posix_fd_support*>(
                                editor.host->get_extension(editor.host, CLAP_EXT_POSIX_FD_SUPPORT))
                          : nullptr;
    if (fds != nullptr && fds->register_fd != nullptr && fds->unregister_fd != nullptr &&
        fds->register_fd(editor.host, fd, CLAP_POSIX_FD_READ)) {
        editor.hostFds = fds;
        editor.registeredFd = fd;
    }
}

// The window of the editors that map on an event: unmapped, no background (what shows is what
// Expose drew). An XEmbed client's carries the client property {0, 0}; kEditorServedId's is
// named instead and selects nothing but its properties and exposures. Then the toolkit's
// synchronous round trip, which reads the property's PropertyNotify into the Xlib queue, and the
// registration of the connection.
bool createSelfMappingWindow(const clap_plugin* plugin, Editor& editor, Window parent) {
    Display* display = editor.display;
    const bool xembed = editorKindOf(plugin) != EditorKind::Served;
    XSetWindowAttributes attributes{};
    attributes.event_mask = ExposureMask | PropertyChangeMask | (xembed ? StructureNotifyMask : 0);
    editor.window = XCreateWindow(display, parent, 0, 0, editor.width, editor.height, 0, CopyFromParent,
                                  InputOutput, CopyFromParent, CWEventMask, &attributes);
    editor.gc = XCreateGC(display, editor.window, 0, nullptr);
    XSetForeground(display, editor.gc, editorPixel(display));
    if (xembed) {
        const Atom info = XInternAtom(display, "_XEMBED_INFO", False);
        const long versionAndFlags[2] = {0, 0};
        XChangeProperty(display, editor.window, info, info, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(versionAndFlags), 2);
    } else {
        XStoreName(display, editor.window, "Test Editor Served");
    }
    XSync(display, False);
    registerWithHost(plugin, editor, ConnectionNumber(display));
    return true;
}

// kEditorBlockingSocketId: a socket to a helper, as plug-ins keep one to a process of theirs,
// blocking as sockets are made, registered for reading; on_fd reads it without checking.
void openHelperSocket(const clap_plugin* plugin, Editor& editor) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, editor.helperSockets) != 0) return;
    registerWithHost(plugin, editor, editor.helperSockets[0]);
}

// The events of an editor that maps on an event, as its toolkit serves them: everything already
// in the queue and on the connection. kEditorBlockingSocketId reads a byte of its socket, and
// waits for one when none is there.
void onFd(const clap_plugin* plugin, int fd, clap_posix_fd_flags_t) noexcept {
    Editor* editor = editorOf(plugin);
    if (editor == nullptr) return;
    const EditorKind kind = editorKindOf(plugin);
    if (kind == EditorKind::BlockingSocket) {
        char byte = 0;
        if (fd == editor->helperSockets[0]) (void)!read(fd, &byte, 1);
        return;
    }
    if (editor->display == nullptr || editor->window == 0) return;
    Display* display = editor->display;
    const Atom xembed = XInternAtom(display, "_XEMBED", False);
    const Atom info = XInternAtom(display, "_XEMBED_INFO", False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        const bool embeddedNotify = event.type == ClientMessage && event.xclient.window == editor->window &&
                                    event.xclient.message_type == xembed && event.xclient.format == 32 &&
                                    event.xclient.data.l[1] == 0;
        const bool ownProperty = event.type == PropertyNotify && event.xproperty.window == editor->window &&
                                 event.xproperty.state == PropertyNewValue;
        bool mapNow = false;
        if (kind == EditorKind::XEmbed) mapNow = embeddedNotify || (ownProperty && event.xproperty.atom == info);
        else if (kind == EditorKind::XEmbedNotified) mapNow = embeddedNotify;
        else mapNow = ownProperty && event.xproperty.atom == XA_WM_NAME;
        if (mapNow) {
            editor->embedded = true;
            XResizeWindow(display, editor->window, editor->width, editor->height);
            XMapWindow(display, editor->window);
        } else if (event.type == Expose && event.xexpose.window == editor->window && event.xexpose.count == 0) {
            XFillRectangle(display, editor->window, editor->gc, 0, 0, editor->width, editor->height);
        }
    }
    XFlush(display);
}

bool setParent(const clap_plugin* plugin, const clap_window* parent) noexcept {
    Editor* editor = editorOf(plugin);
    if (editor == nullptr || editor->floating || editor->window != 0 || parent == nullptr ||
        parent->api == nullptr || std::strcmp(parent->api, CLAP_WINDOW_API_X11) != 0 || parent->x11 == 0)
        return false;
    // An editor of its own connection, as plug-ins have: the host's connection is not ours.
    if (editor->display == nullptr) editor->display = XOpenDisplay(nullptr);
    if (editor->display == nullptr) return false;
    if (mapsOnEvent(editorKindOf(plugin))) return createSelfMappingWindow(plugin, *editor, Window(parent->x11));
    XSetWindowAttributes attributes{};
    attributes.background_pixel = editorPixel(editor->display);
    editor->window = XCreateWindow(editor->display, Window(parent->x11), 0, 0, editor->width, editor->height, 0,
                                   CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &attributes);
    XMapWindow(editor->display, editor->window);
    XSync(editor->display, False);
    if (editorKindOf(plugin) == EditorKind::BlockingSocket) openHelperSocket(plugin, *editor);
    return true;
}

bool setTransient(const clap_plugin* plugin, const clap_window* window) noexcept {
    Editor* editor = editorOf(plugin);
    return editor != nullptr && editor->floating && window != nullptr;
}

void suggestTitle(const clap_plugin*, const char*) noexcept {}

bool showOrHide(const clap_plugin* plugin, bool show) noexcept {
    Editor* editor = editorOf(plugin);
    if (editor == nullptr) return false;
    // An editor that maps on an event shows itself only once that event came.
    if (editor->window != 0 && !(show && mapsOnEvent(editorKindOf(plugin)) && !editor->embedded)) {
        if (show)
            XMapWindow(editor->display, editor->window);
        else
            XUnmapWindow(editor->display, editor->window);
        XSync(editor->display, False);
    }
    return true;
}

bool show(const clap_plugin* plugin) noexcept { return showOrHide(plugin, true); }
bool hide(const clap_plugin* plugin) noexcept { return showOrHide(plugin, false); }

constexpr clap_plugin_gui kEditor = {&isApiSupported, &getPreferredApi, &create,       &destroy,   &setScale,
                                     &getSize,        &canResize,       &getResizeHints, &adjustSize, &setSize,
                                     &setParent,      &setTransient,    &suggestTitle, &show,      &hide};
constexpr clap_plugin_gui kEditorWithoutTitle = {
    &isApiSupported, &getPreferredApi, &create,  &destroy,      &setScale, &getSize, &canResize, &getResizeHints,
    &adjustSize,     &setSize,         &setParent, &setTransient, nullptr,   &show,    &hide};

}  // namespace

const clap_plugin_gui* editorExtension(const clap_plugin* plugin) noexcept {
    switch (editorKindOf(plugin)) {
    case EditorKind::NoEditor: return nullptr;
    case EditorKind::NoTitle: return &kEditorWithoutTitle;
    default: return &kEditor;
    }
}

const clap_plugin_posix_fd_support* editorFdExtension(const clap_plugin* plugin) noexcept {
    static const clap_plugin_posix_fd_support fds = {&onFd};
    const EditorKind kind = editorKindOf(plugin);
    return mapsOnEvent(kind) || kind == EditorKind::BlockingSocket ? &fds : nullptr;
}

const TestEditorProbe* editorProbeExtension(const clap_plugin* plugin) noexcept {
    static const TestEditorProbe probe = {&lastScale, &scaleCalls};
    return editorKindOf(plugin) == EditorKind::NoEditor ? nullptr : &probe;
}

void forgetEditor(const clap_plugin* plugin) noexcept {
    std::unique_ptr<Editor> gone;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        auto found = gEditors.find(plugin);
        if (found == gEditors.end()) return;
        gone = std::move(found->second);
        gEditors.erase(found);
    }
}

}  // namespace zelvor::testplugin
