// The StatusNotifierItem tray facility. The menu model lives behind one
// mutex: the window thread edits it (texts, tooltip) and announces the edit
// with the protocol's signals, while the facility's own thread answers the
// desktop's calls from it and turns clicks into handler calls.
#if defined(__linux__)

#include "tray_sni.hpp"

#include "glib_loop.hpp"

#include "kelvane_base/log.hpp"
#include "kelvane_base/threads.hpp"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace orvik_launcher::tray::sni {

namespace log = kelvane_base::log;
using kelvane_base::fail;
using kelvane_base::Result;
using kelvane_base::Status;

namespace {

// Long enough for a loaded desktop, short enough that a bus that never
// answers only delays the start by a few seconds before we go on trayless.
constexpr int CONNECT_TIMEOUT_MS = 5000;
// Bounds each of the three blocking calls in watch_and_register. The first one to run out of time
// ends the registration, so a bus that has gone silent costs one such wait, not three.
constexpr gint CALL_TIMEOUT_MS = 5000;
// The name goes anyway when the connection closes; waiting longer for the
// bus to confirm it is not worth holding up the exit.
constexpr gint RELEASE_TIMEOUT_MS = 1000;
constexpr guint DBUSMENU_VERSION = 3;

// Names and signatures here must agree with the strings and GVariant formats used further down.
// The bus library turns away calls that do not fit this description before on_call sees them,
// which is why the handlers unpack their parameters without checking types. Event, for instance,
// is declared as i, s, v, u and read as "(i&s@vu)".
constexpr const char* INTROSPECTION = R"(<node>
 <interface name='org.kde.StatusNotifierItem'>
  <method name='ContextMenu'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>
  <method name='Activate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>
  <method name='SecondaryActivate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>
  <method name='Scroll'><arg name='delta' type='i' direction='in'/><arg name='orientation' type='s' direction='in'/></method>
  <signal name='NewTitle'/>
  <signal name='NewIcon'/>
  <signal name='NewAttentionIcon'/>
  <signal name='NewOverlayIcon'/>
  <signal name='NewToolTip'/>
  <signal name='NewStatus'><arg name='status' type='s'/></signal>
  <property name='Category' type='s' access='read'/>
  <property name='Id' type='s' access='read'/>
  <property name='Title' type='s' access='read'/>
  <property name='Status' type='s' access='read'/>
  <property name='WindowId' type='i' access='read'/>
  <property name='IconThemePath' type='s' access='read'/>
  <property name='IconName' type='s' access='read'/>
  <property name='IconPixmap' type='a(iiay)' access='read'/>
  <property name='OverlayIconName' type='s' access='read'/>
  <property name='OverlayIconPixmap' type='a(iiay)' access='read'/>
  <property name='AttentionIconName' type='s' access='read'/>
  <property name='AttentionIconPixmap' type='a(iiay)' access='read'/>
  <property name='AttentionMovieName' type='s' access='read'/>
  <property name='ToolTip' type='(sa(iiay)ss)' access='read'/>
  <property name='ItemIsMenu' type='b' access='read'/>
  <property name='Menu' type='o' access='read'/>
 </interface>
 <interface name='com.canonical.dbusmenu'>
  <method name='GetLayout'>
   <arg type='i' name='parentId' direction='in'/><arg type='i' name='recursionDepth' direction='in'/>
   <arg type='as' name='propertyNames' direction='in'/>
   <arg type='u' name='revision' direction='out'/><arg type='(ia{sv}av)' name='layout' direction='out'/>
  </method>
  <method name='GetGroupProperties'>
   <arg type='ai' name='ids' direction='in'/><arg type='as' name='propertyNames' direction='in'/>
   <arg type='a(ia{sv})' name='properties' direction='out'/>
  </method>
  <method name='GetProperty'>
   <arg type='i' name='id' direction='in'/><arg type='s' name='name' direction='in'/>
   <arg type='v' name='value' direction='out'/>
  </method>
  <method name='Event'>
   <arg type='i' name='id' direction='in'/><arg type='s' name='eventId' direction='in'/>
   <arg type='v' name='data' direction='in'/><arg type='u' name='timestamp' direction='in'/>
  </method>
  <method name='EventGroup'>
   <arg type='a(isvu)' name='events' direction='in'/><arg type='ai' name='idErrors' direction='out'/>
  </method>
  <method name='AboutToShow'>
   <arg type='i' name='id' direction='in'/><arg type='b' name='needUpdate' direction='out'/>
  </method>
  <method name='AboutToShowGroup'>
   <arg type='ai' name='ids' direction='in'/>
   <arg type='ai' name='updatesNeeded' direction='out'/><arg type='ai' name='idErrors' direction='out'/>
  </method>
  <signal name='ItemsPropertiesUpdated'>
   <arg type='a(ia{sv})' name='updatedProps'/><arg type='a(ias)' name='removedProps'/>
  </signal>
  <signal name='LayoutUpdated'><arg type='u' name='revision'/><arg type='i' name='parent'/></signal>
  <signal name='ItemActivationRequested'><arg type='i' name='id'/><arg type='u' name='timestamp'/></signal>
  <property name='Version' type='u' access='read'/>
  <property name='TextDirection' type='s' access='read'/>
  <property name='Status' type='s' access='read'/>
  <property name='IconThemePath' type='as' access='read'/>
 </interface>
</node>)";

// Parsed once; the interfaces are immutable and shared by every facility.
GDBusNodeInfo* introspection() {
  // A failed parse would stay null for the whole process, so build_icon tests the result before it
  // looks up the interfaces.
  static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(INTROSPECTION, nullptr);
  return node;
}

// Takes over the error: the message is copied out and the error freed, so the caller must not use
// it afterwards. Null is accepted and gives "unknown error".
std::string take_message(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

// The process-wide event callbacks: the first ones installed are kept, as
// the system's facilities do, whatever facility delivers the event.
struct Handlers {
  // Held only while a callback is installed or copied out, not while one runs, so a slow handler
  // does not block the other users of this struct.
  std::mutex mutex;
  std::function<void(ItemId)> on_menu;
  std::function<void(const IconEvent&)> on_icon;
};
Handlers& handlers() {
  static Handlers h;
  return h;
}

// dbusmenu ids are positive 32-bit numbers (0 is the root); unique across
// the process so that no event of one menu can pass for another's.
Result<ItemId> next_item_id() {
  static std::mutex mutex;
  static ItemId last = 0;
  std::lock_guard<std::mutex> lock(mutex);
  // Checked before counting up, so ids run from 1 to 2147483647 and a refused call changes
  // nothing. This limit is what lets the code below cast an ItemId to a 32-bit integer without
  // loss.
  if (last >= static_cast<ItemId>(INT32_MAX)) return fail("the tray menu has run out of item ids");
  return ++last;
}

// One well-known name per item, as the protocol asks, so that several in
// one process never collide.
std::string next_bus_name() {
  static std::atomic<unsigned> counter{0};
  // In process 4242 the first name is "org.kde.StatusNotifierItem-4242-1" and the next ends in
  // "-2".
  return "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

// A literal underscore in a dbusmenu label is written twice; a single one
// marks the next letter as the keyboard accelerator.
std::string escape_label(std::string_view text) {
  // "save_as" becomes "save__as". The reserve covers labels without underscores; others may grow
  // the string.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// Tries the environment variable first, then the socket in the runtime directory. A variable that
// is set but empty counts as unset.
Result<std::string> session_bus_address() {
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env != nullptr && *env != '\0')
    return std::string(env);
  // Where a systemd user session keeps its bus when the variable is lost;
  // the bus is never started on our behalf (no autolaunch).
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
    const std::string path = std::string(runtime) + "/bus";
    struct stat st {};
    // The path has to exist and be a socket; otherwise the function falls through to the error
    // instead of handing out an address that cannot work.
    if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      // Some characters have a meaning in a bus address, so the path is escaped: a space, for
      // example, turns into "%20". The returned string is ours to free.
      gchar* escaped = g_dbus_address_escape_value(path.c_str());
      std::string address = std::string("unix:path=") + escaped;
      g_free(escaped);
      return address;
    }
  }
  return fail("no session bus for the tray icon (DBUS_SESSION_BUS_ADDRESS is not set)");
}

// Connects on `context`, giving up after CONNECT_TIMEOUT_MS.
Result<GDBusConnection*> connect(GMainContext* context, const std::string& address) {
  struct Connecting {
    GDBusConnection* connection = nullptr;
    GError* error = nullptr;
    bool done = false;
    bool timed_out = false;
  };
  // Left to leak when the connection attempt outlives the time limit: its
  // callback may still be queued on the context, which nobody runs then.
  auto* state = new Connecting;
  // Lets the time limit below call off an attempt that is still running.
  GCancellable* cancellable = g_cancellable_new();
  // Makes the asynchronous result arrive on this context, which the loop below runs. Without the
  // push it would go to the thread's usual context and the loop would not see it.
  g_main_context_push_thread_default(context);
  g_dbus_connection_new_for_address(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<Connecting*>(data);
        s->connection = g_dbus_connection_new_for_address_finish(result, &s->error);
        // Set on failure too, with connection left null and error filled in, so the wait ends
        // either way.
        s->done = true;
      },
      state);
  // The loop below blocks until something happens on the context. This timer is what wakes it when
  // the bus stays silent.
  GSource* timer = g_timeout_source_new(CONNECT_TIMEOUT_MS);
  g_source_set_callback(
      timer,
      [](gpointer data) -> gboolean {
        static_cast<Connecting*>(data)->timed_out = true;
        return G_SOURCE_REMOVE;
      },
      state, nullptr);
  g_source_attach(timer, context);
  while (!state->done && !state->timed_out) g_main_context_iteration(context, TRUE);
  // The timer's callback writes into state, so the timer has to go before state is deleted.
  g_source_destroy(timer);
  g_source_unref(timer);
  g_main_context_pop_thread_default(context);
  // Tests done, not timed_out: a connection that completes together with the timer still counts as
  // a success.
  if (!state->done) {
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    return fail("no session bus for the tray icon (the bus did not answer within {} seconds)",
                CONNECT_TIMEOUT_MS / 1000);
  }
  g_object_unref(cancellable);
  GDBusConnection* connection = state->connection;
  GError* error = state->error;
  delete state;
  if (connection == nullptr) return fail("no session bus for the tray icon ({})", take_message(error));
  // Closing our own connection must never end the process.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  // The reference passes to the caller; stop releases it.
  return connection;
}

// One entry of the menu model. The label is kept unescaped, so it can be compared with new text
// directly, and is escaped when it is sent.
struct Item {
  std::string label;
  bool separator = false;
  bool enabled = true;
  bool visible = true;
};

using Names = std::set<std::string, std::less<>>;

// "&s" lends a pointer into the variant and the set makes its own copy, so the result may outlive
// the variant. An empty set is meaningful: add_props_locked takes it as a request for all
// properties.
Names read_names(GVariant* strings) {
  Names names;
  GVariantIter iter;
  g_variant_iter_init(&iter, strings);
  const gchar* name = nullptr;
  while (g_variant_iter_next(&iter, "&s", &name)) names.emplace(name);
  return names;
}

// Lives in two phases. Before build_icon it is just a menu model, and edits change that model
// silently. build_icon then connects, exports the two bus objects, starts the thread and registers
// with the desktop's watcher; from then on an edit of the shown menu or the tooltip also sends a
// signal. The public methods run on the owner's thread and the static callbacks on thread_,
// meeting at mutex_.
class SniFacility final : public tray::Facility {
 public:
  explicit SniFacility(std::string name) : name_(std::move(name)) {}
  ~SniFacility() override { stop(); }

  // The bus library holds the address of this object as callback data, so it can be neither copied
  // nor assigned.
  SniFacility(const SniFacility&) = delete;
  SniFacility& operator=(const SniFacility&) = delete;

  // The item exists in the model only; the desktop learns of it when append puts it in the menu.
  // The id is drawn before mutex_ is taken, so the two locks are not nested.
  Result<ItemId> create_item(std::string_view text) override {
    auto id = next_item_id();
    if (!id.ok()) return id;
    std::lock_guard<std::mutex> lock(mutex_);
    items_[*id] = Item{std::string(text)};
    return id;
  }

  Result<ItemId> create_separator() override {
    auto id = next_item_id();
    if (!id.ok()) return id;
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty label and separator set; the label is not sent for such an entry.
    items_[*id] = Item{{}, true};
    return id;
  }

  Status append(ItemId item) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // An unknown id is refused here, which keeps menu_ a subset of items_. add_props_locked relies
    // on that when it looks an id up.
    if (items_.count(item) == 0) return fail("no tray menu item {}", item);
    for (ItemId shown : menu_)
      if (shown == item) return fail("tray menu item {} is already in the menu", item);
    menu_.push_back(item);
    // Panels use this number to tell whether the layout they hold is out of date. It starts at 1,
    // so a menu of six entries stands at 7.
    ++revision_;
    // Before export there is no connection to send on. The 0 names the root as the changed parent,
    // so the whole menu is read again.
    if (exported_) emit(MENU_PATH, MENU_INTERFACE, "LayoutUpdated", g_variant_new("(ui)", revision_, 0));
    return kelvane_base::ok();
  }

  Status build_icon(const IconImage& image, bool /*template_image*/, bool /*menu_on_left_click*/,
                    bool /*menu_on_right_click*/) override;

  void set_item_text(ItemId item, std::string_view text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = items_.find(item);
    // An unknown id and an unchanged label both end here without a signal.
    if (found == items_.end() || found->second.label == text) return;
    found->second.label = std::string(text);
    // Link items that were created but not appended still get their new text in the model, but the
    // desktop does not know their ids, so nothing is announced.
    if (!exported_ || !in_menu(item)) return;
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(escape_label(text).c_str()));
    // The signal carries a list of changed items, here a single pair of id and new label, and a
    // list of removed properties, for which the null below stands as an empty array.
    GVariantBuilder updated;
    g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
    g_variant_builder_add(&updated, "(ia{sv})", static_cast<gint32>(item), &props);
    emit(MENU_PATH, MENU_INTERFACE, "ItemsPropertiesUpdated",
         g_variant_new("(a(ia{sv})a(ias))", &updated, nullptr));
  }

  void set_tooltip(std::string_view text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored before the signal goes out: NewToolTip carries no text, and the panel reads the
    // ToolTip property back to get it.
    tooltip_ = std::string(text);
    if (exported_) emit(ITEM_PATH, ITEM_INTERFACE, "NewToolTip", nullptr);
  }

  void install_handlers(std::function<void(ItemId)> on_menu,
                        std::function<void(const IconEvent&)> on_icon) override {
    auto& h = handlers();
    std::lock_guard<std::mutex> lock(h.mutex);
    // The two callbacks are tested separately, so one that is still missing can be filled in by a
    // later call.
    if (!h.on_menu) h.on_menu = std::move(on_menu);
    if (!h.on_icon) h.on_icon = std::move(on_icon);
  }

 private:
  // Everything below that names "locked" runs with mutex_ held.
  bool in_menu(ItemId item) const {
    for (ItemId shown : menu_)
      if (shown == item) return true;
    return false;
  }

  // The caller holds mutex_ and has seen exported_ set, which guarantees a connection. The
  // parameters are handed over as a floating value that the bus library takes; null is for signals
  // without arguments.
  void emit(const char* path, const char* interface, const char* signal, GVariant* parameters) {
    // Emitting queues the message on the connection's own worker; it does
    // not wait for the bus, so holding the lock keeps signals in edit order.
    g_dbus_connection_emit_signal(connection_, nullptr, path, interface, signal, parameters, nullptr);
  }

  void stop();
  Status watch_and_register();

  // The desktop's calls, on the facility's thread.
  static void on_call(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar* sender, const gchar* path,
                                   const gchar* interface, const gchar* property, GError** error, gpointer self);
  static void on_watcher_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                       GVariant* parameters, gpointer self);

  void item_call(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation);
  void menu_call(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation);
  GVariant* item_property(const std::string& property);
  GVariant* menu_property(const std::string& property);

  void add_props_locked(GVariantBuilder* props, ItemId id, const Names& names) const;
  GVariant* layout_locked(ItemId id, gint32 depth, const Names& names) const;
  // A clickable item of the menu (not the root, not a separator).
  bool clickable_locked(ItemId id) const {
    auto found = items_.find(id);
    return found != items_.end() && !found->second.separator && in_menu(id);
  }
  // Negative ids are turned away before the cast, where -1 would become a huge unsigned number. An
  // item that was created but not appended counts as unknown.
  bool known_locked(gint32 id) const { return id == 0 || (id > 0 && in_menu(static_cast<ItemId>(id))); }
  void click(gint32 id, std::string_view event);

  // Answers both the Id and the Title property. Being const, it is read on the bus thread without
  // the lock.
  const std::string name_;

  // Guards the fields from items_ down to exported_. It is not held together with the mutex in
  // Handlers.
  mutable std::mutex mutex_;
  std::map<ItemId, Item> items_;
  // The shown entries in display order; every id in it is also a key of items_.
  std::vector<ItemId> menu_;
  guint32 revision_ = 1;
  std::string tooltip_;
  // The icon as four bytes per pixel in the order alpha, red, green, blue.
  std::vector<std::uint8_t> argb_;
  gint32 width_ = 0, height_ = 0;
  // True from the registration of both bus objects until stop. Edits look at it to decide whether
  // to send a signal.
  bool exported_ = false;

  // Set while building, before the thread runs; only read afterwards.
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  guint item_registration_ = 0, menu_registration_ = 0, watcher_subscription_ = 0;
  std::string bus_name_;
  // Tells stop whether there is a name to release; the bus thread does not touch it.
  bool owns_name_ = false;
  std::thread thread_;
};

// Goes from checks without side effects to the steps that need undoing. Once context_ exists, a
// failure calls stop, which returns the object to its unbuilt state, so the early test on context_
// refuses a second build but not a new attempt after a failed one. The menu flags are unnamed
// because the desktop decides which click opens the menu.
Status SniFacility::build_icon(const IconImage& image, bool template_image, bool, bool) {
  if (context_ != nullptr) return fail("the tray icon is already built");
  // The conversion loop reads four bytes at a time and trusts this size check. The cast makes the
  // product a size_t; an icon of 22x22 needs 22 * 22 * 4 = 1936 bytes.
  if (image.width == 0 || image.height == 0 || image.width > 1024 || image.height > 1024 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return fail("the tray icon image is damaged ({} bytes for {}x{} pixels)", image.pixels.size(), image.width,
                image.height);
  auto address = session_bus_address();
  if (!address.ok()) return address.error_value();
  if (introspection() == nullptr) return fail("the tray icon's bus interfaces could not be read");

  {
    // A template image has meaning in its alpha alone, and the pixmap sent here is shown with the
    // colours it carries, so it is given its own.
    const IconImage shown = template_image ? for_any_panel(image) : image;
    // The protocol's pixmaps are ARGB32 in network byte order.
    std::lock_guard<std::mutex> lock(mutex_);
    argb_.resize(shown.pixels.size());
    // Moves alpha to the front: the RGBA bytes 10 20 30 FF become FF 10 20 30.
    for (std::size_t i = 0; i < shown.pixels.size(); i += 4) {
      argb_[i] = shown.pixels[i + 3];
      argb_[i + 1] = shown.pixels[i];
      argb_[i + 2] = shown.pixels[i + 1];
      argb_[i + 3] = shown.pixels[i + 2];
    }
    width_ = static_cast<gint32>(image.width);
    height_ = static_cast<gint32>(image.height);
  }

  // Named before the thread runs: the watcher handler reads it there.
  bus_name_ = next_bus_name();
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  // This thread runs the context while connecting. The facility's thread takes it over later,
  // after connect has stopped using it.
  auto connection = connect(context_, *address);
  if (!connection.ok()) {
    stop();
    return connection.error_value();
  }
  connection_ = *connection;

  // Calls to the objects are dispatched on the context that is the thread's
  // default when they are registered: ours.
  static const GDBusInterfaceVTable vtable = {&SniFacility::on_call, &SniFacility::on_get_property, nullptr, {}};
  GError* error = nullptr;
  g_main_context_push_thread_default(context_);
  item_registration_ = g_dbus_connection_register_object(
      connection_, ITEM_PATH, g_dbus_node_info_lookup_interface(introspection(), ITEM_INTERFACE), &vtable, this,
      nullptr, &error);
  // Each step runs only if the one before succeeded, so menu_registration_ being 0 below covers a
  // failure of either object, and error belongs to the step that failed.
  if (item_registration_ != 0)
    menu_registration_ = g_dbus_connection_register_object(
        connection_, MENU_PATH, g_dbus_node_info_lookup_interface(introspection(), MENU_INTERFACE), &vtable, this,
        nullptr, &error);
  // Subscribed before watch_and_register asks for the watcher, so one that appears in between is
  // noticed. The match on WATCHER_NAME keeps other names' owner changes away.
  if (menu_registration_ != 0)
    watcher_subscription_ = g_dbus_connection_signal_subscribe(
        connection_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
        WATCHER_NAME, G_DBUS_SIGNAL_FLAGS_NONE, &SniFacility::on_watcher_owner_changed, this, nullptr);
  g_main_context_pop_thread_default(context_);
  if (menu_registration_ == 0) {
    stop();
    return fail("couldn't put the tray icon on the session bus ({})", take_message(error));
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set before the thread starts and before the desktop hears of the item, so later edits are
    // announced from the start.
    exported_ = true;
  }

  try {
    thread_ = kelvane_base::threads::spawn("tray", [this] {
      // Asynchronous replies go to the thread's default context. With this push, the answer to a
      // new registration comes back to the loop run here.
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  } catch (const std::exception& e) {
    stop();
    return fail("couldn't start the tray icon's thread ({})", e.what());
  }

  // The thread has to be running by now: a watcher or panel may read the item's properties as soon
  // as it is told of it, and those calls are answered there while this thread waits.
  auto registered = watch_and_register();
  if (!registered.ok()) {
    stop();
    return registered;
  }
  return kelvane_base::ok();
}

// Takes the bus name, checks that a watcher exists and registers with it, each with a blocking
// call. The name comes first because it is what the watcher is given to find the item by. On
// failure nothing is undone here; build_icon calls stop for that.
Status SniFacility::watch_and_register() {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", bus_name_.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, &error);
  if (reply == nullptr)
    return fail("couldn't take the tray icon's bus name {} ({})", bus_name_, take_message(error));
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  // Any other answer means the name is not ours. Queuing for it was ruled out by the flag, so
  // there is nothing to wait for.
  if (answer != 1 /* primary owner */)
    return fail("couldn't take the tray icon's bus name {} (it has another owner)", bus_name_);
  // Set right after the bus confirmed the name, so that stop releases it even when a later step
  // fails.
  owns_name_ = true;

  reply =
      g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", WATCHER_NAME),
                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, &error);
  if (reply == nullptr) return fail("{} ({})", NO_WATCHER, take_message(error));
  gboolean has_owner = FALSE;
  g_variant_get(reply, "(b)", &has_owner);
  g_variant_unref(reply);
  // A desktop without a watcher cannot show the icon, so the build fails and the launcher runs
  // without a tray.
  if (!has_owner) return fail("{}", NO_WATCHER);

  // Without the no-auto-start flag, the bus could launch a service to answer this call.
  reply = g_dbus_connection_call_sync(connection_, WATCHER_NAME, WATCHER_PATH, WATCHER_NAME,
                                      "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()),
                                      nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, CALL_TIMEOUT_MS, nullptr, &error);
  if (reply == nullptr) return fail("{} ({})", NO_WATCHER, take_message(error));
  g_variant_unref(reply);
  return kelvane_base::ok();
}

// Undoes build_icon from whatever point it reached, so each step tests whether its part exists. It
// must run on a thread other than thread_, which it joins.
void SniFacility::stop() {
  {
    // Signals are sent with this lock held and exported_ true. Once the flag is cleared here, no
    // edit can use the connection that is taken down below.
    std::lock_guard<std::mutex> lock(mutex_);
    exported_ = false;
  }
  if (connection_ != nullptr) {
    // Unregistered first, so that no further call or signal is queued for us.
    if (watcher_subscription_ != 0) g_dbus_connection_signal_unsubscribe(connection_, watcher_subscription_);
    if (item_registration_ != 0) g_dbus_connection_unregister_object(connection_, item_registration_);
    if (menu_registration_ != 0) g_dbus_connection_unregister_object(connection_, menu_registration_);
  }
  // The thread is absent when the build failed before starting it. mutex_ is not held at this
  // point, since a call still being answered may need it and the join would then not return.
  if (thread_.joinable()) {
    glib_loop::quit_from_inside(loop_, context_);
    // Waits for a desktop's call being answered; at a quit the end's limit
    // holds over this too (the process ends at it, the thread with it).
    thread_.join();
  }
  // Kept until the thread has ended, because calls answered there use the connection.
  if (connection_ != nullptr) {
    if (owns_name_) {
      // Released explicitly so that the desktop drops the item now, not
      // when the connection's worker gets round to closing the socket.
      GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "ReleaseName",
                                                    g_variant_new("(s)", bus_name_.c_str()), G_VARIANT_TYPE("(u)"),
                                                    G_DBUS_CALL_FLAGS_NONE, RELEASE_TIMEOUT_MS, nullptr, nullptr);
      if (reply != nullptr) g_variant_unref(reply);
    }
    // Closed without waiting: a stuck bus must not hold up the exit.
    g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
    // Gives up the reference that connect handed over.
    g_object_unref(connection_);
  }
  if (loop_ != nullptr) g_main_loop_unref(loop_);
  if (context_ != nullptr) g_main_context_unref(context_);
  // Cleared so that a second stop, such as the destructor's after a failed build, finds nothing to
  // do, and so that build_icon accepts another attempt.
  connection_ = nullptr;
  loop_ = nullptr;
  context_ = nullptr;
  item_registration_ = menu_registration_ = watcher_subscription_ = 0;
  owns_name_ = false;
}

// Routes a call by its interface; two are registered, so what is not the item's is the menu's. A
// call needs exactly one answer, because answering gives the invocation up; every path in
// item_call and menu_call ends in one.
void SniFacility::on_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                          const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                          gpointer self_ptr) {
  auto* self = static_cast<SniFacility*>(self_ptr);
  // Nothing may unwind through the bus library's frames.
  try {
    if (std::string_view(interface) == ITEM_INTERFACE) self->item_call(method, parameters, invocation);
    else self->menu_call(method, parameters, invocation);
  } catch (...) {
    kelvane_base::threads::report_crash(kelvane_base::threads::describe_current_exception());
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                               "the tray icon could not handle the call");
  }
}

GVariant* SniFacility::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                                       const gchar* property, GError** error, gpointer self_ptr) {
  // The bus library expects either a value or a null with the error set. An unknown name and an
  // exception both leave value null, so the error is set in one place.
  auto* self = static_cast<SniFacility*>(self_ptr);
  GVariant* value = nullptr;
  try {
    value = std::string_view(interface) == ITEM_INTERFACE ? self->item_property(property)
                                                          : self->menu_property(property);
  } catch (...) {
    kelvane_base::threads::report_crash(kelvane_base::threads::describe_current_exception());
  }
  if (value == nullptr)
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return value;
}

void SniFacility::on_watcher_owner_changed(GDBusConnection* connection, const gchar*, const gchar*, const gchar*,
                                           const gchar*, GVariant* parameters, gpointer self_ptr) {
  // A desktop panel that restarts brings a new watcher, which knows nothing
  // of us until we register again.
  auto* self = static_cast<SniFacility*>(self_ptr);
  const gchar *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
  // An empty new owner means that the watcher has left. There is nobody to register with until the
  // next change brings a new one.
  if (new_owner == nullptr || *new_owner == '\0') return;
  // Asynchronous because this runs on the thread that answers the desktop: a blocking call would
  // stop the new watcher from reading the item's properties meanwhile. The reply's callback gets
  // no pointer to this object, so it does not depend on it.
  g_dbus_connection_call(
      connection, WATCHER_NAME, WATCHER_PATH, WATCHER_NAME, "RegisterStatusNotifierItem",
      g_variant_new("(s)", self->bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, CALL_TIMEOUT_MS,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply != nullptr) g_variant_unref(reply);
        else log::warn(target, "couldn't register the tray icon with the new watcher ({})", take_message(error));
      },
      nullptr);
}

// The three click methods become an IconEvent whose kind and state keep their defaults, a click
// with the button up. Of these, IconHandler acts on the left button alone, so Activate toggles the
// window while the other two are delivered without effect. The pointer position is ignored.
void SniFacility::item_call(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
  IconEvent event;
  bool deliver = true;
  if (method == "Activate") event.button = MouseButton::Left;
  else if (method == "SecondaryActivate") event.button = MouseButton::Middle;
  else if (method == "ContextMenu") event.button = MouseButton::Right;
  else deliver = false;  // Scroll
  (void)parameters;
  if (deliver) {
    std::function<void(const IconEvent&)> on_icon;
    {
      auto& h = handlers();
      std::lock_guard<std::mutex> lock(h.mutex);
      // Copied so that the callback runs after the lock is gone.
      on_icon = h.on_icon;
    }
    // Handled before the answer, so a caller that waits for the answer
    // finds the action already queued.
    if (on_icon) on_icon(event);
  }
  // Scroll ends here too: it is acknowledged and nothing happens.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Callers have checked that the id is a clickable entry of the menu, so it is positive and the
// cast keeps its value. Other events, such as "hovered", are dropped at the first line.
void SniFacility::click(gint32 id, std::string_view event) {
  if (event != "clicked") return;
  std::function<void(ItemId)> on_menu;
  {
    auto& h = handlers();
    std::lock_guard<std::mutex> lock(h.mutex);
    on_menu = h.on_menu;
  }
  if (on_menu) on_menu(static_cast<ItemId>(id));
}

// Adds the properties an entry has, limited to the given names; an empty set asks for all of them.
// The id must be 0 or an entry of the menu, since the lookup below throws for an unknown one.
void SniFacility::add_props_locked(GVariantBuilder* props, ItemId id, const Names& names) const {
  auto want = [&](std::string_view name) { return names.empty() || names.count(name) != 0; };
  if (id == 0) {
    // The root has this one property, which tells the panel that it has children to show.
    if (want("children-display"))
      g_variant_builder_add(props, "{sv}", "children-display", g_variant_new_string("submenu"));
    return;
  }
  const Item& item = items_.at(id);
  // A separator has a type and no label, so asking one for its label yields nothing.
  if (item.separator) {
    if (want("type")) g_variant_builder_add(props, "{sv}", "type", g_variant_new_string("separator"));
  } else if (want("label")) {
    g_variant_builder_add(props, "{sv}", "label", g_variant_new_string(escape_label(item.label).c_str()));
  }
  if (want("enabled")) g_variant_builder_add(props, "{sv}", "enabled", g_variant_new_boolean(item.enabled));
  if (want("visible")) g_variant_builder_add(props, "{sv}", "visible", g_variant_new_boolean(item.visible));
}

// Builds an entry with its children as one nested value. Only the root has children, so with depth
// 1 it calls itself once for each shown entry at depth 0, and the recursion ends there. Depth 0
// gives the root without children. The result is floating and is taken over by the value it is put
// into.
GVariant* SniFacility::layout_locked(ItemId id, gint32 depth, const Names& names) const {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  add_props_locked(&props, id, names);
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (id == 0 && depth != 0)
    for (ItemId child : menu_) g_variant_builder_add(&children, "v", layout_locked(child, depth - 1, names));
  return g_variant_new("(ia{sv}av)", static_cast<gint32>(id), &props, &children);
}

// Answers the menu protocol from the model. The branches hold mutex_ only while they look at the
// model and let go of it before they answer or call a handler, so a handler may itself call
// methods that take the lock.
void SniFacility::menu_call(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
  // Answers the call with an error, which uses up the invocation; the callers therefore return at
  // once.
  auto unknown = [&](gint32 id) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                               ("no menu item " + std::to_string(id)).c_str());
  };
  if (method == "GetLayout") {
    gint32 parent = 0, depth = 0;
    GVariant* names_v = nullptr;
    // "@as" hands out a new reference to the array, which is dropped once the names are copied.
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &names_v);
    const Names names = read_names(names_v);
    g_variant_unref(names_v);
    // A lock that can be released early. The revision and the layout are read under the same hold,
    // so the number describes exactly the menu that is sent.
    std::unique_lock<std::mutex> lock(mutex_);
    if (!known_locked(parent)) {
      lock.unlock();
      return unknown(parent);
    }
    // A negative depth means the whole tree; ours is one level deep.
    GVariant* layout = layout_locked(static_cast<ItemId>(parent), depth < 0 ? 1 : depth, names);
    // The "@" inserts the finished layout as it is, and the reply takes over its floating
    // reference.
    GVariant* reply = g_variant_new("(u@(ia{sv}av))", revision_, layout);
    lock.unlock();
    g_dbus_method_invocation_return_value(invocation, reply);
  } else if (method == "GetGroupProperties") {
    GVariant *ids_v = nullptr, *names_v = nullptr;
    g_variant_get(parameters, "(@ai@as)", &ids_v, &names_v);
    const Names names = read_names(names_v);
    g_variant_unref(names_v);
    std::vector<gint32> ids;
    GVariantIter iter;
    g_variant_iter_init(&iter, ids_v);
    gint32 id = 0;
    while (g_variant_iter_next(&iter, "i", &id)) ids.push_back(id);
    g_variant_unref(ids_v);
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    std::unique_lock<std::mutex> lock(mutex_);
    // No ids means every shown entry, in menu order; the root is not among them.
    if (ids.empty()) ids.assign(menu_.begin(), menu_.end());
    for (gint32 wanted : ids) {
      // Unknown ids are left out instead of failing the whole request: asked for 3 and 99 with
      // just 3 in the menu, the reply holds one entry.
      if (wanted < 0 || !known_locked(wanted)) continue;
      GVariantBuilder props;
      g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
      add_props_locked(&props, static_cast<ItemId>(wanted), names);
      g_variant_builder_add(&out, "(ia{sv})", wanted, &props);
    }
    lock.unlock();
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
  } else if (method == "GetProperty") {
    gint32 id = 0;
    const gchar* name = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &name);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!known_locked(id)) {
      lock.unlock();
      return unknown(id);
    }
    // Collects the properties with the one name as filter and then looks it up, so
    // add_props_locked stays the single place that knows which entry has what. The label of a
    // separator is thus reported as missing.
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    add_props_locked(&props, static_cast<ItemId>(id), Names{name});
    lock.unlock();
    // A finished builder gives a floating value. Sinking it makes it ours, so the unref after the
    // lookup frees it.
    GVariant* all = g_variant_ref_sink(g_variant_builder_end(&props));
    GVariant* value = g_variant_lookup_value(all, name, nullptr);
    g_variant_unref(all);
    if (value == nullptr) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                                 (std::string("no menu item property ") + name).c_str());
      return;
    }
    // The reply holds its own reference to the value, so the one from the lookup is dropped
    // afterwards.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    g_variant_unref(value);
  } else if (method == "Event") {
    gint32 id = 0;
    const gchar* event = nullptr;
    GVariant* data = nullptr;
    guint32 timestamp = 0;
    g_variant_get(parameters, "(i&s@vu)", &id, &event, &data, &timestamp);
    g_variant_unref(data);
    // Two answers are needed: an unknown id is an error, while the root or a separator is known
    // but not clickable, and its event is acknowledged without effect.
    bool known = false, clickable = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      known = known_locked(id);
      clickable = known && clickable_locked(static_cast<ItemId>(id));
    }
    if (!known) return unknown(id);
    // Handled before the answer, as the icon's clicks are.
    if (clickable) click(id, event);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (method == "EventGroup") {
    // Works through the events in order. An unknown id goes into the list of errors and does not
    // stop the rest: with clicks on 3 and 99, where 3 alone exists, the click on 3 is delivered
    // and the reply names 99.
    GVariant* events = nullptr;
    g_variant_get(parameters, "(@a(isvu))", &events);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    GVariantIter iter;
    g_variant_iter_init(&iter, events);
    gint32 id = 0;
    const gchar* event = nullptr;
    GVariant* data = nullptr;
    guint32 timestamp = 0;
    while (g_variant_iter_next(&iter, "(i&s@vu)", &id, &event, &data, &timestamp)) {
      // Each round hands out a new reference to the event's data, which is not used here.
      g_variant_unref(data);
      bool known = false, clickable = false;
      {
        // Locked anew for each event, so that it is free while the click is handled.
        std::lock_guard<std::mutex> lock(mutex_);
        known = known_locked(id);
        clickable = known && clickable_locked(static_cast<ItemId>(id));
      }
      if (!known) g_variant_builder_add(&errors, "i", id);
      else if (clickable) click(id, event);
    }
    g_variant_unref(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
  } else if (method == "AboutToShow") {
    gint32 id = 0;
    g_variant_get(parameters, "(i)", &id);
    bool known = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      known = known_locked(id);
    }
    if (!known) return unknown(id);
    // No update is needed on opening, because edits are announced by signals when they are made.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (method == "AboutToShowGroup") {
    GVariant* ids = nullptr;
    g_variant_get(parameters, "(@ai)", &ids);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    GVariantIter iter;
    g_variant_iter_init(&iter, ids);
    gint32 id = 0;
    {
      // One hold covers the whole list, as no handler is called from this loop.
      std::lock_guard<std::mutex> lock(mutex_);
      while (g_variant_iter_next(&iter, "i", &id))
        if (!known_locked(id)) g_variant_builder_add(&errors, "i", id);
    }
    g_variant_unref(ids);
    // The first list, of menus that need an update, stays empty for the same reason as in
    // AboutToShow; the second names the unknown ids.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@aiai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0), &errors));
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               ("no method " + method).c_str());
  }
}

// Returns a new floating value, or null for a name it does not know, which on_get_property turns
// into an error. The lock is taken just for the icon and the tooltip; the other answers are
// constant.
GVariant* SniFacility::item_property(const std::string& property) {
  auto no_pixmaps = [] { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); };
  if (property == "Category") return g_variant_new_string("ApplicationStatus");
  if (property == "Id" || property == "Title") return g_variant_new_string(name_.c_str());
  if (property == "Status") return g_variant_new_string("Active");
  if (property == "WindowId") return g_variant_new_int32(0);
  // Tells the panel that the item is more than a menu, so that a click may arrive as Activate.
  if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (property == "Menu") return g_variant_new_object_path(MENU_PATH);
  if (property == "IconPixmap") {
    std::lock_guard<std::mutex> lock(mutex_);
    // The bytes are copied into the value, so it stays valid after the lock is released. The item
    // offers a single size.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb_.data(), argb_.size(), 1);
    GVariant* pixmap = g_variant_new("(ii@ay)", width_, height_, bytes);
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &pixmap, 1);
  }
  if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return no_pixmaps();
  if (property == "IconThemePath" || property == "IconName" || property == "OverlayIconName" ||
      property == "AttentionIconName" || property == "AttentionMovieName")
    return g_variant_new_string("");
  if (property == "ToolTip") {
    // The text goes in the title field, the third of four.
    std::lock_guard<std::mutex> lock(mutex_);
    return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), tooltip_.c_str(), "");
  }
  return nullptr;
}

// All answers are fixed, so this needs no lock; null again means an unknown property.
GVariant* SniFacility::menu_property(const std::string& property) {
  if (property == "Version") return g_variant_new_uint32(DBUSMENU_VERSION);
  if (property == "TextDirection") return g_variant_new_string("ltr");
  if (property == "Status") return g_variant_new_string("normal");
  if (property == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

}  // namespace

// Colours a template image as a light shape with a dark rim. The alpha channel is copied
// unchanged, so the silhouette and its smooth edge stay as drawn and just the three colour bytes
// are replaced.
IconImage for_any_panel(const IconImage& template_image) {
  // Light and dark enough that one of them stands out on any panel colour.
  constexpr std::array<std::uint8_t, 3> LIGHT{0xF4, 0xF4, 0xF4}, DARK{0x1A, 0x1A, 0x1A};
  const int w = static_cast<int>(template_image.width), h = static_cast<int>(template_image.height);
  // The rim grows with the icon: 22x22 gives 22 / 16 = 1 pixel and 64x64 gives 4. Below 16 pixels
  // the division yields 0, which is raised to 1 so that a rim remains.
  const int rim = std::max(1, std::min(w, h) / 16);
  auto alpha = [&](int x, int y) -> int {
    // Outside the picture counts as transparent, so a shape that touches the border gets its rim
    // there too.
    if (x < 0 || y < 0 || x >= w || y >= h) return 0;
    return template_image.pixels[(static_cast<std::size_t>(y) * w + x) * 4 + 3];
  };
  IconImage out = template_image;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // How far inside the silhouette this pixel lies: the least alpha
      // within the rim's reach; the edge's smoothing carries over.
      int inside = 255;
      // Looks at a disc around the pixel; with a rim of 1 that is the pixel and its four direct
      // neighbours. The outer loop stops once the minimum has reached 0, since it cannot fall
      // further.
      for (int dy = -rim; dy <= rim && inside > 0; ++dy)
        for (int dx = -rim; dx <= rim; ++dx)
          if (dx * dx + dy * dy <= rim * rim) inside = std::min(inside, alpha(x + dx, y + dy));
      std::uint8_t* px = &out.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
      // Blends by depth, where adding 127 rounds to the nearest value: 255 gives the light 244, 0
      // the dark 26, and 128 gives (26 * 127 + 244 * 128 + 127) / 255 = 135.
      for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>((DARK[c] * (255 - inside) + LIGHT[c] * inside + 127) / 255);
    }
  }
  return out;
}

// Making the facility does not touch the bus; a missing session bus or watcher shows up later, as
// an error from build_icon.
std::unique_ptr<Facility> facility(std::string name) { return std::make_unique<SniFacility>(std::move(name)); }

}  // namespace orvik_launcher::tray::sni

#endif
