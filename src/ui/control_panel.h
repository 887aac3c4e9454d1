// The control panel: a tab widget with the pages "Rendering", "Scene", "Animation" and "Model"
// in the strip beside the render area.
//
// The tabs stand down the strip's left side, where every title has room in the platform's font.
// Each page stacks its controls in layouts and sits in a scroll area, so a strip too low (or
// too narrow) for a page still reaches all of it; the Model page's trees scroll sideways to
// names wider than themselves.
//
// The panel keeps no settings of its own. Every control writes straight into ViewerState, the
// scene or a model, and refreshPanel writes those records back into the controls once per frame,
// so keys, mouse and panel always agree. The refresh touches a widget only when its value changed.
// Controls carry their numeric identifiers as object names (several numbers repeat across
// pages; each page is named after its resource: RENDER, SCENE, ANIM, MODEL).
#pragma once

#include <QTabWidget>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/load_actions.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QSlider;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace dravik {

class Model;
class Platform;
struct ModelEnvironment;
struct SceneSettings;
struct ViewerState;

// The records the panel edits.
struct PanelContext {
  ViewerState& state;
  SceneSettings& scene;
  Platform& platform;
  ModelEnvironment& environment;
  Model& cameraModel;
  RememberedPaths& paths;  // shared with the keys F3, F4 and F8
};

class ControlPanel : public QTabWidget, public PanelLink {
 public:
  enum Page { RenderPage = 0, ScenePage = 1, AnimPage = 2, ModelPage = 3 };

  ControlPanel(const PanelContext& context, QWidget* parent = nullptr);

  // PanelLink.
  void takeFocus() override;
  void refreshPanel() override;
  void fillModelList() override;

  // Shows page `index` (0-3); any other index does nothing.
  void showPage(int index);
  QWidget* page(Page which) const { return pages_[which]; }

  // The Model page's trees: rebuilt only when the focus moves to another slot or the focused
  // slot's model file changes. Modes: 0 uncheck all, 1 check all, 2 from the model.
  void fillModelTrees(int slot);
  void setBoneChecks(int slot, int mode);
  void setMeshChecks(int slot, int mode);
  // How often the trees were rebuilt (for tests of the rebuild rule).
  int treeBuilds() const { return treeBuilds_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  LoadTargets targets();
  void buildRenderPage(QWidget* page);
  void buildScenePage(QWidget* page);
  void buildAnimPage(QWidget* page);
  void buildModelPage(QWidget* page);

  // Scene page buttons.
  void loadMeshClicked();
  void addSlotClicked();
  void removeSlotClicked();
  void addLightClicked();
  void removeLightClicked();

  void readBoneChecks();
  void readMeshChecks();
  void clearTrees();
  void mirrorTreeChecks(Model& model);

  void refreshFocusBox(QSpinBox* box, QLabel* buddy, int count, int value, int& shown);
  void refreshOwnAnimations();
  void setText(QLabel* label, std::array<char, 32>& shown, double value);

  PanelContext context_;
  std::array<QWidget*, 4> pages_{};
  bool busy_ = false;  // the panel is writing its own controls: their signals are not the user's

  // Rendering page.
  QCheckBox* specular_ = nullptr;
  QCheckBox* bones_ = nullptr;
  QButtonGroup* shadowGroup_ = nullptr;
  QButtonGroup* meshModeGroup_ = nullptr;
  QButtonGroup* stereoGroup_ = nullptr;
  QSlider* eyeSlider_ = nullptr;
  QLabel* eyeLabel_ = nullptr;

  // Scene page.
  QSpinBox* modelUpDown_ = nullptr;
  QLabel* modelBuddy_ = nullptr;
  QSpinBox* lightUpDown_ = nullptr;
  QLabel* lightBuddy_ = nullptr;
  QPlainTextEdit* fileBox_ = nullptr;
  QCheckBox* active_ = nullptr;
  std::optional<std::string> shownFile_;
  int shownModelBuddy_ = -2, shownLightBuddy_ = -2;

  // Animation page.
  QSlider* timeSlider_ = nullptr;
  QSlider* speedSlider_ = nullptr;
  QLabel* timeText_ = nullptr;
  QLabel* speedText_ = nullptr;
  std::array<char, 32> shownTime_{}, shownSpeed_{};
  // The model in focus's own animations (a glTF file's), as the list shows them.
  QComboBox* ownAnimations_ = nullptr;
  std::vector<std::string> shownOwnAnimations_;
  int shownOwnAnimationSlot_ = -2;

  // Model page.
  QTreeWidget* boneTree_ = nullptr;
  QTreeWidget* meshTree_ = nullptr;
  QComboBox* modelList_ = nullptr;
  int treeSlot_ = -1;                     // the slot the trees show
  bool treesValid_ = false;               // treeFile_ names what the trees show
  std::optional<std::string> treeFile_;   // that slot's model file when the trees were filled
  std::vector<QTreeWidgetItem*> boneItems_, meshItems_;
  bool treesBusy_ = false;
  int treeBuilds_ = 0;
};

}  // namespace dravik
