// What the window tests share: the page's window among the toplevels, and the answers of a fake
// dispatcher for a configured launcher at rest.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace tarnwhistle::shell::testing {

// The toplevel window that holds a web view, or nullptr.
inline GtkWindow* find_page_window() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* it = toplevels; it != nullptr; it = it->next) {
    if (WEBKIT_IS_WEB_VIEW(gtk_bin_get_child(GTK_BIN(it->data)))) found = GTK_WINDOW(it->data);
  }
  g_list_free(toplevels);
  return found;
}

// The answer to `command`: an idle game and launcher update, `news` for both news commands, and
// acceptance for the rest.
inline std::string idle_answer(std::string_view command, std::string_view news) {
  if (command == "get_launcher_snapshot") {
    return R"({"appVersion":"2.1.0","platform":"linux","configuration":{"state":"production",)"
           R"("message":"Distribution publique configurée."},"capabilities":{"install":true,)"
           R"("repair":true,"launch":true,"verify":true},"game":{"state":"idle","stage":"idle",)"
           R"("message":"Aucune opération en cours.","installedVersion":"1.0.0",)"
           R"("availableVersion":"1.0.0","downloaded":0,"total":0,"busy":false,"canCancel":false}})";
  }
  if (command == "get_launcher_update_snapshot") {
    return R"({"state":"idle","stage":"idle","message":"Mise à jour du launcher configurée.",)"
           R"("installedVersion":"2.1.0","availableVersion":null,"downloaded":0,"total":0,)"
           R"("busy":false,"canCheck":true,"canApply":false})";
  }
  if (command == "get_news_snapshot" || command == "refresh_news") return std::string(news);
  return R"({"accepted":true})";
}

}  // namespace tarnwhistle::shell::testing
