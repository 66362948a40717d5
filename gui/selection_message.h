// The selection message ("panelListener") from a file selection window to
// the main window. Listeners are called at once, on the window thread of the
// sender; a listener subscribed twice still hears each message once.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pc::gui::selection_message {

inline constexpr const char* topic = "panelListener";

using Listener = std::function<void(const std::string& message)>;

// `owner` identifies the listener: subscribing the same owner again changes
// nothing.
void subscribe(const void* owner, Listener listener);
void unsubscribe(const void* owner);
// Drops every subscription (a file selection window does this on closing).
void unsubscribe_all();
bool is_subscribed(const void* owner);

// Delivers `message` ("apply" or "apply and close") to every listener.
void send(const std::string& message);

}  // namespace pc::gui::selection_message
