#pragma once
// The page's alerts, questions, prompts and the leave-page question as the
// window's own modal message dialogs, titled with the product name and with
// Japanese buttons, instead of the web view's built-in ones.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace qv::host {

// The leave-page question: the web view's own text for it is not the page's.
inline constexpr const char* kLeaveQuestion = "未保存の変更があります。閉じますか？";

// Answers every script dialog of `view` with a message dialog owned by `window`.
void answerScriptDialogs(WebKitWebView* view, GtkWindow* window);

}  // namespace qv::host
