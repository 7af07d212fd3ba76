#include "waker.hpp"

namespace orvik_launcher {

std::pair<std::shared_ptr<Waker>, channel::WakeReceiver> Waker::create(std::shared_ptr<quitting::Quit> quit) {
  channel::WakeReceiver rx;
  if (!quit) quit = quitting::Quit::create();
  auto waker = std::make_shared<Waker>(Key{}, rx.sender(), std::move(quit));
  return {std::move(waker), std::move(rx)};
}

void Waker::set_window(Repaint repaint) {
  Repaint previous;
  {
    std::lock_guard<std::mutex> lock(window_mutex_);
    previous = std::exchange(window_, std::move(repaint));
  }
  // Released outside the lock: whatever the old window's request holds may
  // take its own locks when it goes.
  previous = nullptr;
}

bool Waker::has_window() const {
  std::lock_guard<std::mutex> lock(window_mutex_);
  return static_cast<bool>(window_);
}

void Waker::wake() {
  {
    std::lock_guard<std::mutex> lock(window_mutex_);
    if (window_) window_();
  }
  tx_.send();
}

}  // namespace orvik_launcher
