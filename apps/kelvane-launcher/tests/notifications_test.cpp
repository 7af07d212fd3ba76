/*
 * Tests how a launcher notification travels from notify_in_background() or deliver(), through the
 * registration an Identity remembers, to a Sender's show(). Most cases use a fake sender that
 * records calls under a mutex, so a test waits for the expected count before it reads what
 * background threads recorded. The last cases use the real system sender, first with an
 * unreachable session bus and then, on Linux, against a small daemon on a private bus. That daemon
 * must be started and its address put in the environment before the system sender is created. Its
 * handler runs on a loop thread and hands the texts to the test through a locked list.
 */
#include "notifications.hpp"
#include "private_bus.hpp"
#include "glib_loop.hpp"

#include "../../../libs/base/tests/capture_logger.hpp"
#include "kelvane_base/threads.hpp"
#include "kelvane_build/settings.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace nt = orvik_launcher::notifications;

// A notification service that keeps what it was asked, can be told to fail,
// and lets a test wait until a number of notifications arrived.
struct FakeSender final : nt::Sender {
  // Guards registrations and shown. The errors and the delay are set by a test before any delivery
  // starts and are not changed afterwards.
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> registrations;
  std::vector<nt::Notification> shown;
  std::optional<std::string> register_error, show_error;
  std::chrono::milliseconds register_delay{0};

  // The attempt is recorded before the configured failure is returned, so failed registrations
  // count too.
  kelvane_base::Status register_app(std::string_view bundle_id) override {
    // Sleeps before taking the lock, so a slow registration widens the window for a second thread
    // to arrive without blocking show() or a waiting test.
    std::this_thread::sleep_for(register_delay);
    std::lock_guard<std::mutex> lock(m);
    registrations.emplace_back(bundle_id);
    if (register_error) return kelvane_base::fail(*register_error);
    return kelvane_base::ok();
  }
  // Records first and fails afterwards, so a test can tell a failed notification from one that was
  // never sent, and would see a retry as a second entry.
  kelvane_base::Status show(const nt::Notification& n) override {
    {
      std::lock_guard<std::mutex> lock(m);
      shown.push_back(n);
    }
    cv.notify_all();
    if (show_error) return kelvane_base::fail(*show_error);
    return kelvane_base::ok();
  }
  // True once at least count notifications are recorded, including those that came before the
  // call; false after ten seconds, so a lost notification fails the test instead of hanging it.
  bool wait_for_shown(std::size_t count) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, 10s, [&] { return shown.size() >= count; });
  }
};

// Counts records, not occurrences: a record that holds the text twice adds one.
std::size_t count_containing(const std::vector<std::string>& records, std::string_view text) {
  std::size_t n = 0;
  for (const auto& r : records)
    if (r.find(text) != std::string::npos) ++n;
  return n;
}

// Waits until the detached threads have logged (they log after show()).
std::vector<std::string> records_after(const std::shared_ptr<kelvane_test::CaptureSink>& sink,
                                       std::string_view text, std::size_t count) {
  std::vector<std::string> all;
  for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
    auto more = sink->take();
    // Each round's records are kept, so matches spread over several take() calls add up. On
    // timeout the caller gets whatever came and its own checks fail.
    all.insert(all.end(), more.begin(), more.end());
    if (count_containing(all, text) >= count) break;
    std::this_thread::sleep_for(1ms);
  }
  return all;
}

TEST(Notifications, TwoInOneFrameRegisterOnceAndShowBoth) {
  auto sender = std::make_shared<FakeSender>();
  sender->register_delay = 20ms;  // the second thread arrives while the first registers
  nt::Identity identity;
  nt::notify_in_background(sender, identity, "Update available", "Tamsel 2.1 is ready");
  nt::notify_in_background(sender, identity, "Updates available", "3 apps can be updated");
  ASSERT_TRUE(sender->wait_for_shown(2));
  std::lock_guard<std::mutex> lock(sender->m);
  // Comparing the whole list checks both the id and that the second thread did not register again.
  EXPECT_EQ(sender->registrations, std::vector<std::string>{kelvane_build::app_id});
  const std::string app(kelvane_launcher_core::catalog::provider::current().launcher.name);
  // Pins the catalog's name to a literal, so the expected app name below is not merely compared
  // with its own source.
  EXPECT_EQ(app, "Orvik Launcher");
  std::vector<nt::Notification> expected = {{"Update available", "Tamsel 2.1 is ready", app},
                                            {"Updates available", "3 apps can be updated", app}};
  auto got = sender->shown;
  // The two threads may show in either order, so a copy is sorted by title. "Update available"
  // comes first because its space sorts before the "s" of "Updates".
  std::sort(got.begin(), got.end(), [](auto& a, auto& b) { return a.title < b.title; });
  EXPECT_EQ(got, expected);
}

TEST(Notifications, TextsAreCopiedBeforeTheCallReturns) {
  auto sender = std::make_shared<FakeSender>();
  nt::Identity identity;
  {
    std::string title = "Short-lived title";
    std::string body(1000, 'b');
    nt::notify_in_background(sender, identity, title, body);
    // Overwrites the characters at the same length, so a view kept by the background thread would
    // read x's instead of the title.
    title.assign(title.size(), 'x');
    body.clear();
  }
  ASSERT_TRUE(sender->wait_for_shown(1));
  std::lock_guard<std::mutex> lock(sender->m);
  EXPECT_EQ(sender->shown[0].title, "Short-lived title");
  EXPECT_EQ(sender->shown[0].body, std::string(1000, 'b'));
}

TEST(Notifications, FailedRegistrationWarnsOnceAndEveryNotificationIsStillShown) {
  auto sink = kelvane_test::capture_logger();
  auto sender = std::make_shared<FakeSender>();
  sender->register_error = "not allowed to post";
  nt::Identity identity;
  for (int i = 0; i < 5; ++i) nt::notify_in_background(sender, identity, "t" + std::to_string(i), "b");
  ASSERT_TRUE(sender->wait_for_shown(5));
  const auto records = records_after(sink, "notification identity", 1);
  const std::string warning =
      std::string("WARN  OrvikLauncher::notifications] notification identity ") + kelvane_build::app_id +
      ": not allowed to post";
  EXPECT_EQ(count_containing(records, warning), 1u);
  EXPECT_EQ(count_containing(records, "notification identity"), 1u);
  // A later claim reports the remembered error. The registration count below is read after it, so
  // it also proves that this claim did not register again.
  EXPECT_EQ(identity.claim(*sender, kelvane_build::app_id), std::optional<std::string>("not allowed to post"));
  // Taken only after claim(), because register_app() locks the same mutex and a registration made
  // from here would deadlock.
  std::lock_guard<std::mutex> lock(sender->m);
  EXPECT_EQ(sender->registrations.size(), 1u);
}

TEST(Notifications, FailedNotificationIsLoggedNotRetried) {
  auto sink = kelvane_test::capture_logger();
  FakeSender sender;
  sender.show_error = "daemon went away";
  nt::Identity identity;
  // Runs on this thread, so the log and the shown list can be read right after it without waiting
  // or locking.
  nt::deliver(sender, identity, "t", "b");
  const auto records = sink->take();
  EXPECT_EQ(count_containing(records, "WARN  OrvikLauncher::notifications] notification: daemon went away"), 1u);
  EXPECT_EQ(sender.shown.size(), 1u);
}

TEST(Notifications, ManyFirstUsesRegisterOnce) {
  FakeSender sender;
  sender.register_delay = 5ms;
  nt::Identity identity;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.push_back(kelvane_base::threads::spawn("notification", [&] { nt::deliver(sender, identity, "t", "b"); }));
  // Joining ends all use of the locals captured by reference and makes the unlocked reads below
  // free of races.
  for (auto& t : threads) t.join();
  EXPECT_EQ(sender.registrations.size(), 1u);
  EXPECT_EQ(sender.shown.size(), 8u);
}

// The real service without a session bus: the failure comes back as the
// bus library's own error text instead of a crash or a hang.
TEST(Notifications, SystemServiceWithoutABusFailsGracefully) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kelvane-shell-test-bus", 1);
  auto sender = nt::system_sender();
  (void)sender->register_app(kelvane_build::app_id);
  // Only show() is required to fail; the registration's outcome is deliberately left unchecked.
  auto shown = sender->show({"Title", "Body", "Orvik Launcher"});
  ASSERT_FALSE(shown.ok());
  EXPECT_FALSE(shown.error().empty());
}

#if defined(__linux__)

// A notification daemon of the test's own on a private message bus started
// from the system's dbus-daemon: libnotify reaches it exactly as it would
// reach the desktop's daemon, so what it receives is what a user would see.
class NotificationDaemon {
 public:
  struct Received {
    std::string app_name, summary, body;
  };

  // Also cleans up after a start() that returned early, since stop() checks how far it got.
  ~NotificationDaemon() { stop(); }

  // Nothing on success, else why the daemon could not be started.
  std::optional<std::string> start() {
    if (auto failed = bus_.start()) return failed;
    address_ = bus_.address();

    GError* error = nullptr;
    // A connection of its own rather than GLib's shared one, so stop() can close it without
    // touching the connection the code under test uses.
    connection_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection_ == nullptr) return take(error);

    // GDBus checks incoming calls against this description, so on_call() sees only these methods
    // with these argument types. The Notify arguments must stay in step with the format string
    // that unpacks them there.
    static const char* xml =
        "<node><interface name='org.freedesktop.Notifications'>"
        "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
        "<arg type='u' direction='out'/></method>"
        "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
        "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
        "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
        "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
        "</interface></node>";
    node_ = g_dbus_node_info_new_for_xml(xml, &error);
    if (node_ == nullptr) return take(error);

    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    static const GDBusInterfaceVTable vtable = {&NotificationDaemon::on_call, nullptr, nullptr, {}};
    // GDBus delivers an object's calls to the context that is the thread's default at
    // registration. Without this push they would go to the default context, which nobody runs
    // here, and Notify would get no answer.
    g_main_context_push_thread_default(context_);
    registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                                      node_->interfaces[0], &vtable, this, nullptr, &error);
    g_main_context_pop_thread_default(context_);
    if (registration_ == 0) return take(error);
    thread_ = std::thread([this] { g_main_loop_run(loop_); });

    // The name is requested only after the object is registered and the loop runs, so a client
    // that finds the name also finds someone to answer.
    GVariant* owned = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (owned == nullptr) return take(error);
    g_variant_unref(owned);
    return std::nullopt;
  }

  const std::string& address() const { return address_; }

  bool wait_for(std::size_t count) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, 10s, [&] { return received_.size() >= count; });
  }
  std::vector<Received> received() {
    std::lock_guard<std::mutex> lock(m_);
    return received_;
  }

 private:
  // Takes ownership of the error: the message is copied before the error is freed. Null gives a
  // fixed text.
  static std::string take(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
  }

  // Runs on the loop thread, hence the lock around the list that the test thread reads.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<NotificationDaemon*>(self_ptr);
    const std::string name = method;
    if (name == "Notify") {
      const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
      guint32 replaces = 0;
      gint32 timeout = 0;
      GVariant *actions = nullptr, *hints = nullptr;
      // The "&s" strings are borrowed from parameters and stay valid only as long as it does,
      // while the "@" values are new references that must be released below.
      g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions,
                    &hints, &timeout);
      {
        std::lock_guard<std::mutex> lock(self->m_);
        // Received holds std::string copies, so the texts outlive the call's parameters.
        self->received_.push_back({app, summary, body});
      }
      g_variant_unref(actions);
      g_variant_unref(hints);
      // Answering hands the invocation over to GDBus, so it must not be used after this. Every
      // notification gets the id 1.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
      self->cv_.notify_all();
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(ssss)", "test-daemon", "kelvane", "1.0", "1.2"));
    } else if (name == "GetCapabilities") {
      // The "^as" format reads up to the null entry, so the list must end with one.
      const gchar* caps[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else {
      // CloseNotification returns no values, so an empty reply completes it.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  // Ends the loop thread before anything it uses is released: after the join no on_call() can run.
  // The bus goes last, once the connection to it is closed.
  void stop() {
    if (loop_) {
      // Not joinable when start() failed after creating the loop but before starting the thread;
      // then there is no running loop to quit.
      if (thread_.joinable()) {
        orvik_launcher::glib_loop::quit_from_inside(loop_, context_);
        thread_.join();
      }
    }
    if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
    if (connection_) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    if (node_) g_dbus_node_info_unref(node_);
    if (loop_) g_main_loop_unref(loop_);
    if (context_) g_main_context_unref(context_);
    bus_.stop();
    // Cleared handles make a second stop() do nothing.
    loop_ = nullptr;
    registration_ = 0;
    connection_ = nullptr;
    node_ = nullptr;
    context_ = nullptr;
  }

  kelvane_test::PrivateBus bus_;
  std::string address_;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  // Zero means that no object is registered.
  guint registration_ = 0;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Received> received_;
};

TEST(Notifications, SystemServiceDeliversTitleBodyAndAppNameToTheDaemon) {
  NotificationDaemon daemon;
  // Any failure to set up the bus or the daemon skips the test, since it says nothing about the
  // launcher.
  if (auto error = daemon.start()) GTEST_SKIP() << "no private message bus: " << *error;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", daemon.address().c_str(), 1);
  auto sender = nt::system_sender();
  nt::Identity identity;
  // The body mixes Latin text, a dash and Arabic, so the check below also shows that UTF-8 arrives
  // unchanged.
  nt::deliver(*sender, identity, "Update available", "Tamsel 2.1 — تحديث متاح");
  ASSERT_TRUE(daemon.wait_for(1));
  auto got = daemon.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].summary, "Update available");
  EXPECT_EQ(got[0].body, "Tamsel 2.1 — تحديث متاح");
  EXPECT_EQ(got[0].app_name, "Orvik Launcher");
  // Nothing here means that the registration made during deliver() succeeded, as a failed one
  // would be reported again.
  EXPECT_EQ(identity.claim(*sender, kelvane_build::app_id), std::nullopt);
}

#endif

}  // namespace
