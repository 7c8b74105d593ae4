// Bindings of the UI toolkit's types (engine/ui/), which cannot include the binder.
//
// Script names are the C++ names (`engine.ui.UIButton`, `engine.ui.XmlDocument.Element`,
// `engine.Font`, `engine.Light2D`), with the engine layer's accessor rule: a getter `x()`
// (with its setter `setX(v)` when there is one) is the script property `x`, and so are the
// static accessors of the one root and toolkit, `engine.ui.UIRoot.inst` and
// `engine.ui.UIToolkit.current`; other static queries stay methods (`FontManager.names()`). Objects inherit their bases' members through the prototype chain
// (a button has `name`, `visible`, `addChild`, ...). Counts and indices are 32-bit integers;
// a click handler id is a big integer. Lists the toolkit returns (children, packages, items,
// drawing lists, XML elements) and tables (the toolkit's fonts and strings) are host
// containers copied at each read; assigning one replaces the toolkit's.
//
// A script can add a package with a resource loader of its own: a function of (name,
// extension, type) returning an engine.ui.LoadedResource, an engine asset (destroy method
// None) or null (no resource).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/ui/Strings.h"

namespace engine {
class Asset;
class TextAsset;
class Font;
class Light2D;
enum class Light2DType;
} // namespace engine

namespace engine::ui {
class UIObject;
class UIComponent;
class UIRoot;
class UIText;
class UIImage;
class UILoader;
class UIProgressBar;
class UIButton;
class UIPackage;
class UIToolkit;
class BaseFont;
class DynamicFont;
class FontManager;
class StageCamera;
struct DrawEntry;
struct PackageItem;
struct LoadedResource;
enum class ScreenMatchMode;
enum class ResourceType;
enum class DestroyMethod;
enum class PackageItemType;
} // namespace engine::ui

namespace script {
template <class T> class Class;

// engine/ui/UIObject.h, UIComponent.h, UIRoot.h
void BindUIObject(Class<engine::ui::UIObject>& c);
void BindUIComponent(Class<engine::ui::UIComponent>& c);
void BindUIRoot(Class<engine::ui::UIRoot>& c);
void BindScreenMatchMode(Class<engine::ui::ScreenMatchMode>& c);
void BindDrawEntry(Class<engine::ui::DrawEntry>& c);
// engine/ui/UIWidgets.h
void BindUIText(Class<engine::ui::UIText>& c);
void BindUIImage(Class<engine::ui::UIImage>& c);
void BindUILoader(Class<engine::ui::UILoader>& c);
void BindUIProgressBar(Class<engine::ui::UIProgressBar>& c);
void BindUIButton(Class<engine::ui::UIButton>& c);
// engine/ui/UIPackage.h, UIToolkit.h
void BindUIPackage(Class<engine::ui::UIPackage>& c);
void BindPackageItem(Class<engine::ui::PackageItem>& c);
void BindPackageItemType(Class<engine::ui::PackageItemType>& c);
void BindLoadedResource(Class<engine::ui::LoadedResource>& c);
void BindResourceType(Class<engine::ui::ResourceType>& c);
void BindDestroyMethod(Class<engine::ui::DestroyMethod>& c);
void BindUIToolkit(Class<engine::ui::UIToolkit>& c);
// engine/ui/Font.h, Strings.h, StageCamera.h, Light2D.h
void BindFont(Class<engine::Font>& c);
void BindBaseFont(Class<engine::ui::BaseFont>& c);
void BindDynamicFont(Class<engine::ui::DynamicFont>& c);
void BindFontManager(Class<engine::ui::FontManager>& c);
void BindXmlDocument(Class<engine::ui::XmlDocument>& c);
void BindXmlElement(Class<engine::ui::XmlDocument::Element>& c);
void BindStringsSource(Class<engine::ui::StringsSource>& c);
void BindStageCamera(Class<engine::ui::StageCamera>& c);
void BindLight2D(Class<engine::Light2D>& c);
void BindLight2DType(Class<engine::Light2DType>& c);

// Off the list: the lists the toolkit returns, its font table, and the assets its packages load.
void BindListUIObject(Class<std::vector<std::shared_ptr<engine::ui::UIObject>>>& c);
void BindListUIPackage(Class<std::vector<engine::ui::UIPackage*>>& c);
void BindListPackageItem(Class<std::vector<engine::ui::PackageItem*>>& c);
void BindListDrawEntry(Class<std::vector<engine::ui::DrawEntry>>& c);
void BindListXmlElement(Class<std::vector<engine::ui::XmlDocument::Element>>& c);
void BindMapStringBaseFont(Class<std::map<std::string, std::shared_ptr<engine::ui::BaseFont>>>& c);
void BindAsset(Class<engine::Asset>& c);
void BindTextAsset(Class<engine::TextAsset>& c);
} // namespace script
