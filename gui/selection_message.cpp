/*
 * Keeps one process-wide list of owner and callback pairs and, on send, runs the callbacks one
 * after another in the order they subscribed.
 */
#include "selection_message.h"

#include <algorithm>
#include <utility>

namespace pc::gui::selection_message {

namespace {

struct Subscription {
  const void* owner;
  Listener listener;
};

// The function-local static is built on first use, so the list exists however early someone
// subscribes.
std::vector<Subscription>& subscriptions() {
  static std::vector<Subscription> list;
  return list;
}

}  // namespace

void subscribe(const void* owner, Listener listener) {
  // For an owner already listed the new callback is dropped; replacing one takes an unsubscribe
  // first.
  if (is_subscribed(owner)) return;
  subscriptions().push_back({owner, std::move(listener)});
}

void unsubscribe(const void* owner) {
  auto& list = subscriptions();
  list.erase(std::remove_if(list.begin(), list.end(), [owner](const Subscription& s) { return s.owner == owner; }),
             list.end());
}

void unsubscribe_all() { subscriptions().clear(); }

bool is_subscribed(const void* owner) {
  const auto& list = subscriptions();
  return std::any_of(list.begin(), list.end(), [owner](const Subscription& s) { return s.owner == owner; });
}

void send(const std::string& message) {
  // A listener may change the subscriptions; deliver to those of this moment.
  const auto receivers = subscriptions();
  for (const auto& s : receivers) s.listener(message);
}

}  // namespace pc::gui::selection_message
