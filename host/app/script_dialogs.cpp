#include "app/script_dialogs.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_config.h"

namespace qv::host {

namespace {

// A question with more answers than yes and no: the page asks it as a prompt
// whose default text is kChoiceMark, the index of the default answer, then
// each answer's button text on a line of its own, in order. The prompt's text
// becomes the index of the answer given; Escape or the close button cancel it,
// which the page reads as the default "no".
constexpr std::string_view kChoiceMark = "qv-choice:";

struct Choice {
  int fallback = 0;
  std::vector<std::string> answers;
};

std::optional<Choice> choiceOf(const char* defaultText) {
  const std::string_view text = defaultText ? defaultText : "";
  if (!text.starts_with(kChoiceMark)) return std::nullopt;
  Choice choice;
  std::string_view rest = text.substr(kChoiceMark.size());
  const std::size_t eol = rest.find('\n');
  if (eol == std::string_view::npos) return std::nullopt;
  for (const char digit : rest.substr(0, eol)) {
    if (digit < '0' || digit > '9' || choice.fallback > 99) return std::nullopt;
    choice.fallback = choice.fallback * 10 + (digit - '0');
  }
  rest = rest.substr(eol + 1);
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    choice.answers.emplace_back(rest.substr(0, end));
    rest = rest.substr(std::min(end + 1, rest.size()));
  }
  if (choice.answers.size() < 2 || choice.answers.size() > 4 || choice.fallback >= int(choice.answers.size()))
    return std::nullopt;
  return choice;
}

// One shown dialog and the page's request it answers. The page waits until
// the request is closed, which happens exactly once: on a button, on Escape
// or the close button (as "no"), or when the window goes away.
struct Shown {
  WebKitScriptDialog* request;
  GtkWidget* entry = nullptr;  // a prompt's text field
  bool choice = false;         // a prompt asked as a question with several answers
  bool answered = false;
};

void answer(Shown& shown, int response) {
  if (shown.answered) return;
  shown.answered = true;
  switch (webkit_script_dialog_get_dialog_type(shown.request)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:  // confirmed: the page may go
      webkit_script_dialog_confirm_set_confirmed(shown.request, response == GTK_RESPONSE_YES);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // Without a text the prompt gives the page null, as when cancelled.
      if (shown.choice && response >= 0)
        webkit_script_dialog_prompt_set_text(shown.request, std::to_string(response).c_str());
      else if (!shown.choice && response == GTK_RESPONSE_OK)
        webkit_script_dialog_prompt_set_text(shown.request, gtk_entry_get_text(GTK_ENTRY(shown.entry)));
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  webkit_script_dialog_close(shown.request);
}

void onResponse(GtkDialog* dialog, int response, gpointer data) {
  answer(*static_cast<Shown*>(data), response);
  // Runs onDestroy before returning, which deletes the record: data must not be used after this.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void onDestroy(GtkWidget*, gpointer data) {
  auto* shown = static_cast<Shown*>(data);
  answer(*shown, GTK_RESPONSE_NONE);
  webkit_script_dialog_unref(shown->request);
  delete shown;
}

GtkMessageType kindOf(WebKitScriptDialogType type) {
  return type == WEBKIT_SCRIPT_DIALOG_ALERT    ? GTK_MESSAGE_WARNING
         : type == WEBKIT_SCRIPT_DIALOG_PROMPT ? GTK_MESSAGE_OTHER
                                               : GTK_MESSAGE_QUESTION;
}

gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* request, gpointer window) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(request);
  const std::optional<Choice> choice =
      type == WEBKIT_SCRIPT_DIALOG_PROMPT ? choiceOf(webkit_script_dialog_prompt_get_default_text(request))
                                          : std::nullopt;
  const char* message =
      type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM ? kLeaveQuestion : webkit_script_dialog_get_message(request);
  const auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window), flags,
                                             choice ? GTK_MESSAGE_QUESTION : kindOf(type), GTK_BUTTONS_NONE, "%s",
                                             message ? message : "");
  gtk_window_set_title(GTK_WINDOW(dialog), kProductName);
  auto* shown = new Shown{webkit_script_dialog_ref(request)};
  if (choice) {
    shown->choice = true;
    for (std::size_t i = 0; i < choice->answers.size(); ++i)
      gtk_dialog_add_button(GTK_DIALOG(dialog), choice->answers[i].c_str(), static_cast<int>(i));
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), choice->fallback);
    // Enter and Space answer the default, whichever button the dialog would focus first.
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), choice->fallback));
  } else switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      gtk_dialog_add_button(GTK_DIALOG(dialog), "閉じる", GTK_RESPONSE_CLOSE);
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      gtk_dialog_add_buttons(GTK_DIALOG(dialog), "いいえ", GTK_RESPONSE_NO, "はい", GTK_RESPONSE_YES, nullptr);
      // Enter answers "no": the page's questions are about discarding
      // edits, writing "?" for characters, overwriting another program's
      // change or leaving, and a key pressed by habit must not cost work.
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: {
      shown->entry = gtk_entry_new();
      const char* text = webkit_script_dialog_prompt_get_default_text(request);
      gtk_entry_set_text(GTK_ENTRY(shown->entry), text ? text : "");
      gtk_entry_set_activates_default(GTK_ENTRY(shown->entry), TRUE);
      GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
      gtk_box_pack_start(GTK_BOX(area), shown->entry, FALSE, FALSE, 0);
      gtk_dialog_add_buttons(GTK_DIALOG(dialog), "キャンセル", GTK_RESPONSE_CANCEL, "OK", GTK_RESPONSE_OK, nullptr);
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
      break;
    }
  }
  g_signal_connect(dialog, "response", G_CALLBACK(onResponse), shown);
  g_signal_connect(dialog, "destroy", G_CALLBACK(onDestroy), shown);
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  return TRUE;
}

}  // namespace

void answerScriptDialogs(WebKitWebView* view, GtkWindow* window) {
  // The window is passed without a reference, so it must exist whenever the view can raise a
  // dialog.
  g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), window);
}

}  // namespace qv::host
