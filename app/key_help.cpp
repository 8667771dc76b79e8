/*
 * Builds the key panel from a list of key and action pairs and switches it on and off.
 * helpTemplate writes the panel as template JSON and passes it through the engine's template
 * reader, and toggle instantiates the result on first use and keeps it in root_. After that a
 * toggle just flips the active state of that one object, so the list is read for the panel once.
 */
#include "app/key_help.h"

#include "engine/assets/asset_readers.h"
#include "engine/assets/template_reader.h"
#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/core/template.h"

namespace vantrel::app {
namespace {

Json text(const std::string& name, const std::string& s, Json pos, Json size, int fontSize, Json colour,
          const char* alignment) {
  return {{"name", name},
          {"rectTransform", {{"anchoredPosition", pos}, {"sizeDelta", size}}},
          {"components",
           {{{"type", "Text"},
             {"fields",
              {{"text", s},
               {"fontSize", fontSize},
               {"alignment", alignment},
               {"wordWrap", false},
               {"lineSpacing", 1.35},
               {"color", colour},
               {"raycastTarget", false}}}}}}};
}

// The panel as a template: a dimmed screen, a title and two columns (keys, what they do).
Ref<Template> helpTemplate() {
  // Both columns get one line per key and share the font size, line spacing and height below,
  // which keeps each action beside its key.
  std::string keys, actions;
  for (const auto& [key, action] : previewWindowKeys()) {
    keys += (keys.empty() ? "" : "\n") + key;
    actions += (actions.empty() ? "" : "\n") + action;
  }
  const Json light = {0.95, 0.95, 0.97, 1}, accent = {1, 0.62, 0.72, 1};
  // Grows with the list: 60 * 1.35 is 81 for each row, so 11 rows give 891, and 40 more make 931.
  const float height = 60.0f * 1.35f * previewWindowKeys().size() + 40;
  Json root = {{"name", "KeyHelp"},
               {"rectTransform", Json::object()},
               {"components",
                {{{"type", "Canvas"},
                  {"fields",
                   {{"renderMode", "ScreenSpaceOverlay"},
                    {"sortingOrder", 32000},
                    {"referenceResolution", {1080, 1920}},
                    {"matchWidthOrHeight", 0}}}}}},
               {"children",
                {{{"name", "Shade"},
                  {"rectTransform", {{"anchorMin", {0, 0}}, {"anchorMax", {1, 1}}, {"sizeDelta", {0, 0}}}},
                  {"components",
                   {{{"type", "Image"}, {"fields", {{"color", {0.02, 0.02, 0.03, 0.86}}, {"raycastTarget", false}}}}}}},
                 text("Title", "Keys", {0, 760}, {900, 110}, 72, light, "MiddleCenter"),
                 text("Keys", keys, {-250, 60}, {420, height}, 46, accent, "MiddleRight"),
                 text("Actions", actions, {240, 60}, {520, height}, 46, light, "MiddleLeft"),
                 text("Hint", "Press ? again to close", {0, -780}, {900, 80}, 40, light, "MiddleCenter")}}};
  // The second argument is asked for the assets a template names. This one names none, so a call
  // means that someone added an asset to the JSON above.
  return readTemplateJson(Json{{"roots", {root}}}.dump(), [](const std::string& path) -> Ref<Object> {
    throw AssetError("the key help names no assets, not '" + path + "'");
  });
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& previewWindowKeys() {
  static const std::vector<std::pair<std::string, std::string>> keys = {
      {"space", "play / pause"}, {"r", "replay"}, {"m", "mute"},     {"Esc, Backspace", "back"},
      {"t, click", "tap"},       {"p", "photos"}, {"s", "song"},     {"e", "texts"},
      {"c", "create video"},     {"q", "quit"},   {"?", "this help"}};
  return keys;
}

// root_ stays null when building the template or the instance throws; the failure is logged and
// the next call tries again.
void KeyHelp::toggle() {
  if (!root_) {
    try {
      root_ = Instantiate(helpTemplate());
      DontDestroyOnLoad(root_);
      // A new panel counts as shown. Going on to the SetActive below would flip it straight back
      // to hidden.
      return;
    } catch (const std::exception& e) {
      logLine(std::string("The key help cannot be shown: ") + e.what());
      return;
    }
  }
  root_->SetActive(!root_->activeSelf());
}

}  // namespace vantrel::app
