// The state of the headless UI toolkit: the loaded packages, the font table, the strings
// source and the root. It lives with the running engine: the first use under a new engine
// (or after the root's scene object was destroyed) starts from an empty toolkit, the way a
// fresh process would. Without an engine, packages, fonts and strings work but the root
// does not. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class Engine;
}

namespace engine::ui {

class UIPackage;
class UIRoot;
class BaseFont;

class UIToolkit {
public:
    static UIToolkit& current();
    UIToolkit(const UIToolkit&) = delete;
    UIToolkit& operator=(const UIToolkit&) = delete;
    // Empties every table (packages removed with their assets unloaded, root emptied).
    void reset();

    UIRoot& root();

    std::vector<std::unique_ptr<UIPackage>> packages;
    std::map<std::string, std::shared_ptr<BaseFont>> fonts;
    std::map<std::string, std::string> strings;

private:
    UIToolkit() = default;
    void bind(Engine* engine);
    Engine* mEngine = nullptr;
    std::shared_ptr<UIRoot> mRoot;
};

}  // namespace engine::ui
