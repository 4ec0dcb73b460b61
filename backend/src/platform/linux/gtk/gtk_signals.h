#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/linux/glib_signal.h"

// The GTK 3 and WebKitGTK 4.1 signals the window connects to, as their documentation declares them.
namespace orvane::platform::signals {

inline constexpr Signal<GtkWidget, void> kDestroy{"destroy"};
inline constexpr Signal<GtkWidget, gboolean, GdkEvent*> kDeleteEvent{"delete-event"};
inline constexpr Signal<GtkWidget, gboolean, GdkEventWindowState*> kWindowStateEvent{"window-state-event"};
inline constexpr Signal<GtkMenuItem, void> kMenuItemActivate{"activate"};

// Connected with the handler's name as its detail.
inline constexpr Signal<WebKitUserContentManager, gboolean, JSCValue*, WebKitScriptMessageReply*>
    kScriptMessageWithReplyReceived{"script-message-with-reply-received"};
inline constexpr Signal<WebKitWebView, gboolean, WebKitPolicyDecision*, WebKitPolicyDecisionType>
    kDecidePolicy{"decide-policy"};
inline constexpr Signal<WebKitWebView, void, WebKitWebProcessTerminationReason> kWebProcessTerminated{
    "web-process-terminated"};
inline constexpr Signal<WebKitWebView, void> kClose{"close"};
inline constexpr Signal<WebKitWebView, void, WebKitLoadEvent> kLoadChanged{"load-changed"};
inline constexpr Signal<WebKitWebContext, void, WebKitAutomationSession*> kAutomationStarted{
    "automation-started"};
inline constexpr Signal<WebKitAutomationSession, WebKitWebView*> kCreateWebView{"create-web-view"};

}  // namespace orvane::platform::signals
