/*
 * Opens a client connection to a message bus and serves it from a thread that runs its own GLib
 * main context, while the test makes blocking calls on the same connection. Incoming registrations
 * and signals reach the callbacks on that thread, which append them to two vectors under one mutex
 * and wake waiting tests through a condition variable. start() has to succeed before anything else
 * is used, because the calls go through the connection it opens. Teardown joins the thread before
 * it releases what the callbacks touch.
 */
#pragma once
// The desktop panel's side of the tray, for tests: one connection to a
// private bus, optionally owning the StatusNotifierWatcher name, recording
// every item registered and every signal that items and menus send, and
// calling items and menus as a panel would.
#if defined(__linux__)

#include "tray_sni.hpp"
#include "glib_loop.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kelvane_test {

using namespace std::chrono_literals;
namespace sni = orvik_launcher::tray::sni;

// Consumes the error: the message is copied out before the GError is freed, so the caller must not
// use the pointer again. A null error gives "unknown error".
inline std::string take(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

// An owned GVariant reference; it adopts the reference it is given.
struct Variant {
  GVariant* v = nullptr;
  Variant() = default;
  // Results of g_variant_new and its kin are floating, and sinking turns that into a real
  // reference. A value that is already owned, such as a child value, is kept as it is, so the
  // single unref in the destructor balances both cases.
  explicit Variant(GVariant* value)
      : v(value != nullptr && g_variant_is_floating(value) ? g_variant_ref_sink(value) : value) {}
  // Takes an extra reference first, so the caller's own survives. Needed for callback parameters,
  // which belong to GIO.
  static Variant borrow(GVariant* value) { return Variant(value != nullptr ? g_variant_ref(value) : nullptr); }
  // Declaring the moves also removes the implicit copies, so one reference cannot be released
  // twice.
  Variant(Variant&& o) noexcept : v(std::exchange(o.v, nullptr)) {}
  // The old value goes to the moved-from object and is released when that one dies.
  Variant& operator=(Variant&& o) noexcept {
    std::swap(v, o.v);
    return *this;
  }
  ~Variant() {
    if (v) g_variant_unref(v);
  }
  explicit operator bool() const { return v != nullptr; }
  // The child at `index` of a tuple.
  Variant at(std::size_t index) const { return Variant(g_variant_get_child_value(v, index)); }
  // Works for object paths as well as plain strings, and copies, so the text outlives the variant.
  // The variant must not be empty.
  std::string str() const { return g_variant_get_string(v, nullptr); }
};

// The callbacks get a raw `this`, so the object has to stay where it is while the connection
// lives; its mutex member already rules out copying and moving.
class PanelDesktop {
 public:
  // `service` is the argument the item passed, `sender` the bus name of the connection that made
  // the call.
  struct Registration {
    std::string service, sender;
  };
  struct Signal {
    std::string sender, path, interface, member;
    Variant parameters;
  };

  ~PanelDesktop() { stop(); }

  // With `refuse`, the watcher answers every registration with an error.
  std::optional<std::string> start(const std::string& address, bool watcher, bool refuse = false) {
    // Set before the thread starts and not changed after, so on_call reads it without the lock.
    refuse_ = refuse;
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection_ == nullptr) return take(error);
    // GDBus checks incoming calls against this description, so the callbacks see just the methods
    // and properties declared here, with these argument types.
    static const char* xml =
        "<node><interface name='org.kde.StatusNotifierWatcher'>"
        "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
        "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
        "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
        "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
        "<property name='ProtocolVersion' type='i' access='read'/>"
        "</interface></node>";
    node_ = g_dbus_node_info_new_for_xml(xml, &error);
    if (node_ == nullptr) return take(error);
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // GDBus delivers object calls and signals to the context that is thread-default at
    // registration. Both are therefore set up between this push and the pop below; otherwise they
    // would go to a context that nothing here runs.
    g_main_context_push_thread_default(context_);
    if (watcher) {
      static const GDBusInterfaceVTable vtable = {&PanelDesktop::on_call, &PanelDesktop::on_property, nullptr, {}};
      registration_ = g_dbus_connection_register_object(connection_, sni::WATCHER_PATH, node_->interfaces[0],
                                                        &vtable, this, nullptr, &error);
    }
    // No filter is given, so signals from every sender arrive here, and on_signal sorts them by
    // interface.
    subscription_ =
        g_dbus_connection_signal_subscribe(connection_, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, &PanelDesktop::on_signal, this, nullptr);
    g_main_context_pop_thread_default(context_);
    // Tested only after the pop, so that a failed registration does not leave the context pushed
    // on the caller's thread.
    if (watcher && registration_ == 0) return take(error);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    // The name is claimed last, with the object registered and the loop running, so an item that
    // sees the watcher appear gets its call answered.
    if (watcher)
      if (auto failed = own_watcher()) return failed;
    return std::nullopt;
  }

  // Also used alone after release_watcher(): the watcher object stays registered on the
  // connection, so owning the name again is enough to bring the watcher back.
  std::optional<std::string> own_watcher() {
    std::string error;
    Variant owned = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                         g_variant_new("(su)", sni::WATCHER_NAME, 4u), &error);
    if (!owned) return error;
    guint32 answer = 0;
    g_variant_get(owned.v, "(u)", &answer);
    // The call can succeed without granting the name; only an answer of 1 counts as owning it.
    if (answer != 1) return "the watcher name has another owner";
    return std::nullopt;
  }
  void release_watcher() {
    // Receives the message and drops it, which keeps call() from recording a test failure.
    std::string error;
    call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
         g_variant_new("(s)", sni::WATCHER_NAME), &error);
  }

  // A method call, answered or not; on failure `error` takes the message.
  Variant call(const std::string& destination, const std::string& path, const std::string& interface,
               const std::string& method, GVariant* parameters, std::string* error = nullptr) {
    GError* e = nullptr;
    // Blocks for up to ten seconds. Floating `parameters` are consumed, so callers pass a fresh
    // value and do not free it. The flag stops the bus from launching a program to serve a
    // destination without an owner.
    GVariant* reply = g_dbus_connection_call_sync(connection_, destination.c_str(), path.c_str(),
                                                  interface.c_str(), method.c_str(), parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, &e);
    // Without `error`, a failure is recorded against the running test; with it, the caller
    // decides. Either way the result is empty.
    if (reply == nullptr) {
      std::string message = take(e);
      if (error) *error = message;
      else ADD_FAILURE() << method << ": " << message;
    }
    // Replies are tuples, so a single result sits at at(0). A method without results still gives
    // an empty tuple, which tests as true.
    return Variant(reply);
  }

  // Chooses the entry with this label in the menu of item `service`, as a
  // click in the panel does; false when the menu has no such entry.
  bool choose(const std::string& service, const std::string& label) {
    Variant layout = call(service, sni::MENU_PATH, sni::MENU_INTERFACE, "GetLayout",
                          g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!layout) return false;
    // The reply holds the revision and then the root item. An item is (id, properties, children),
    // hence at(1) and then at(2).
    Variant root = layout.at(1);
    Variant children = root.at(2);
    std::optional<gint32> id;
    // Stops at the first match, so with duplicate labels the topmost entry is clicked.
    for (std::size_t i = 0; i < g_variant_n_children(children.v) && !id; ++i) {
      Variant boxed = children.at(i);
      Variant entry(g_variant_get_variant(boxed.v));
      const gchar* text = nullptr;
      Variant props = entry.at(1);
      // "&s" lends a pointer into `props`, which must stay alive through the comparison. An entry
      // without a label, such as a separator, fails the lookup and is passed over.
      if (g_variant_lookup(props.v, "label", "&s", &text) && label == text) id = g_variant_get_int32(entry.at(0).v);
    }
    if (!id) return false;
    // The result is ignored because call() itself records a failure; true means only that the
    // entry was found.
    call(service, sni::MENU_PATH, sni::MENU_INTERFACE, "Event",
         g_variant_new("(isvu)", *id, "clicked", g_variant_new_int32(0), 0u));
    return true;
  }

  // The value of a property, unwrapped from its variant.
  Variant property(const std::string& destination, const std::string& path, const std::string& interface,
                   const std::string& name) {
    Variant reply = call(destination, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", interface.c_str(), name.c_str()));
    // The failure is already recorded by call(). The caller gets an empty Variant and has to test
    // it before reading.
    if (!reply) return {};
    GVariant* boxed = nullptr;
    g_variant_get(reply.v, "(v)", &boxed);
    return Variant(boxed);
  }

  bool has_owner(const std::string& name) {
    Variant reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         g_variant_new("(s)", name.c_str()));
    // Stays false when the call fails, so a false answer can also mean an error, which call() has
    // then recorded.
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply.v, "(b)", &owned);
    return owned;
  }
  std::string owner_of(const std::string& name) {
    // The bus answers an unowned name with an error; taking the message here turns that into an
    // empty string instead of a test failure.
    std::string error;
    Variant reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                         g_variant_new("(s)", name.c_str()), &error);
    return reply ? reply.at(0).str() : "";
  }
  std::vector<std::string> names() {
    Variant reply =
        call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", nullptr);
    std::vector<std::string> out;
    if (!reply) return out;
    Variant list = reply.at(0);
    for (std::size_t i = 0; i < g_variant_n_children(list.v); ++i) out.push_back(list.at(i).str());
    return out;
  }

  // Returns a copy, since the loop thread may grow the vector as soon as the lock is released.
  std::vector<Registration> registrations() {
    std::lock_guard<std::mutex> lock(m_);
    return registrations_;
  }
  // Counts from the start of the connection, not from this call. To wait for a new one, take the
  // size beforehand and ask for that plus one. Gives false after ten seconds.
  bool wait_for_registrations(std::size_t count) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, 10s, [&] { return registrations_.size() >= count; });
  }
  std::size_t count(const std::string& member) {
    std::lock_guard<std::mutex> lock(m_);
    std::size_t n = 0;
    for (const auto& s : signals_)
      if (s.member == member) ++n;
    return n;
  }
  bool wait_for_signals(const std::string& member, std::size_t count) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, 10s, [&] {
      // Counted here rather than through count(), which would lock the mutex this thread already
      // holds.
      std::size_t n = 0;
      for (const auto& s : signals_)
        if (s.member == member) ++n;
      return n >= count;
    });
  }
  // Taken before a change, this is the `from` for wait_for_label: with 7 signals so far, the
  // search begins at index 7, the first new one.
  std::size_t total() {
    std::lock_guard<std::mutex> lock(m_);
    return signals_.size();
  }
  // Until an ItemsPropertiesUpdated after the first `from` signals gives
  // item `id` the label `label`.
  bool wait_for_label(gint32 id, const std::string& label, std::size_t from) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, 10s, [&] {
      for (std::size_t i = from; i < signals_.size(); ++i) {
        const auto& signal = signals_[i];
        if (signal.member != "ItemsPropertiesUpdated") continue;
        // The first parameter is an array of (id, changed properties) pairs, so one signal can
        // carry news of several items.
        Variant updated = signal.parameters.at(0);
        for (std::size_t k = 0; k < g_variant_n_children(updated.v); ++k) {
          Variant entry = updated.at(k);
          Variant props = entry.at(1);
          const gchar* text = nullptr;
          if (g_variant_get_int32(entry.at(0).v) == id && g_variant_lookup(props.v, "label", "&s", &text) &&
              label == text)
            return true;
        }
      }
      return false;
    });
  }
  // Parameters of the last signal of that name.
  Variant last(const std::string& member) {
    // The reference is taken under the lock, so the value stays valid however `signals_` changes
    // afterwards. Empty when no such signal has come.
    std::lock_guard<std::mutex> lock(m_);
    for (auto it = signals_.rbegin(); it != signals_.rend(); ++it)
      if (it->member == member) return Variant::borrow(it->parameters.v);
    return {};
  }

 private:
  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<PanelDesktop*>(self_ptr);
    if (std::string_view(method) == "RegisterStatusNotifierItem") {
      // A refused item is not recorded, so wait_for_registrations() does not see it.
      if (self->refuse_) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                   "items are not welcome here");
        return;
      }
      const gchar* service = nullptr;
      g_variant_get(parameters, "(&s)", &service);
      {
        // The lock ends before the notification, so the woken test can take the mutex at once.
        std::lock_guard<std::mutex> lock(self->m_);
        self->registrations_.push_back({service, sender});
      }
      self->cv_.notify_all();
    }
    // Each invocation needs exactly one answer. Null stands for an empty reply, and host
    // registrations end here too, unrecorded.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                               GError**, gpointer self_ptr) {
    auto* self = static_cast<PanelDesktop*>(self_ptr);
    const std::string property = name;
    if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (property == "ProtocolVersion") return g_variant_new_int32(0);
    // What remains is the list of registered items. It is built from the recorded calls, so an
    // item that registered twice appears twice.
    std::lock_guard<std::mutex> lock(self->m_);
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (const auto& r : self->registrations_) g_variant_builder_add(&items, "s", r.service.c_str());
    return g_variant_builder_end(&items);
  }

  static void on_signal(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                        const gchar* member, GVariant* parameters, gpointer self_ptr) {
    auto* self = static_cast<PanelDesktop*>(self_ptr);
    const std::string iface = interface;
    // Drops the bus's own signals, such as those about name owners, so that total() and count()
    // cover items and menus only.
    if (iface != sni::ITEM_INTERFACE && iface != sni::MENU_INTERFACE) return;
    {
      std::lock_guard<std::mutex> lock(self->m_);
      self->signals_.push_back({sender ? sender : "", path, iface, member, Variant::borrow(parameters)});
    }
    self->cv_.notify_all();
  }

  void stop() {
    if (loop_) {
      // start() may have failed before the thread existed, and then there is no loop to quit.
      if (thread_.joinable()) {
        orvik_launcher::glib_loop::quit_from_inside(loop_, context_);
        // Once joined, nothing runs the context any more, so no callback can reach this object
        // during the steps below.
        thread_.join();
      }
    }
    if (connection_) {
      if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(connection_, subscription_);
      if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
      // Closing also makes the bus drop the watcher name, if this connection held it.
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    if (node_) g_dbus_node_info_unref(node_);
    if (loop_) g_main_loop_unref(loop_);
    if (context_) g_main_context_unref(context_);
    // Cleared so that a second stop() finds nothing to do.
    connection_ = nullptr;
    node_ = nullptr;
    loop_ = nullptr;
    context_ = nullptr;
  }

  bool refuse_ = false;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  // Zero means not registered, which is also what GDBus returns on failure.
  guint registration_ = 0, subscription_ = 0;
  std::thread thread_;
  // Guards `registrations_` and `signals_`, which the loop thread writes and the test thread
  // reads.
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Registration> registrations_;
  std::vector<Signal> signals_;
};

}  // namespace kelvane_test

#endif
