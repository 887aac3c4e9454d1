// The control panel's pages under Qt's offscreen platform: every control of each page, what the
// controls write into the records, what the every-frame refresh writes back, the Model page's
// trees, and Escape. Choosers answer from the headless platform's script.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/controls.h"
#include "model/model.h"
#include "model/node_tree.h"
#include "platform/headless_platform.h"
#include "render/gl_caps.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"
#include "scratch_dir.h"
#include "small_models.h"
#include "ui/control_panel.h"
#include "ui/marked_slider.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

// A model made in memory: joints with the given parents, meshes with the given materials.
void fillModel(Model& model, const std::string& file, const std::vector<int>& parents,
               const std::vector<std::string>& materials) {
  model.fileName = file;
  model.joints.resize(parents.size());
  for (size_t i = 0; i < parents.size(); ++i) {
    model.joints[i].name = "joint" + std::to_string(i);
    model.joints[i].parent = parents[i];
  }
  model.meshes.resize(materials.size());
  for (size_t i = 0; i < materials.size(); ++i) model.meshes[i].header.materialName = materials[i];
}

class Panel : public ::testing::Test {
 protected:
  void SetUp() override {
    mesh_ = (dir_ / "three_joints.md5mesh").string();
    std::ofstream(mesh_) << test::triangleOnJointsMd5(3);
    scene_.basePath = dir_.string() + "/";
    env_.basePath = scene_.basePath;
    panel_ = std::make_unique<ControlPanel>(
        PanelContext{state_, scene_, platform_, env_, camera_, paths_});
    panel_->resize(kPanelWidth, 480);
    panel_->show();
  }
  void TearDown() override { panel_.reset(); }

  Model& addSlot(const std::string& file = {}, const std::vector<int>& parents = {},
                 const std::vector<std::string>& materials = {}) {
    ModelSlot& slot = addModelSlot(scene_);
    slot.model = std::make_unique<Model>(env_);
    if (!file.empty()) {
      slot.file = file;
      fillModel(*slot.model, file, parents, materials);
    }
    return *slot.model;
  }

  template <class W = QWidget>
  W* control(ControlPanel::Page page, const char* id) {
    W* widget = panel_->page(page)->findChild<W*>(QString::fromLatin1(id));
    EXPECT_TRUE(widget) << "no control " << id << " on page " << page;
    return widget;
  }
  QTreeWidget* boneTree() { return control<QTreeWidget>(ControlPanel::ModelPage, "1043"); }
  QTreeWidget* meshTree() { return control<QTreeWidget>(ControlPanel::ModelPage, "1046"); }
  void click(ControlPanel::Page page, const char* id) {
    if (auto* b = control<QAbstractButton>(page, id)) b->click();
  }
  static std::vector<Qt::CheckState> checks(QTreeWidget* tree) {
    std::vector<Qt::CheckState> out;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) out.push_back((*it)->checkState(0));
    return out;
  }

  test::ScratchDir scratch_;
  const fs::path dir_ = scratch_.path();
  std::string mesh_;
  HeadlessPlatform platform_;
  ViewerState state_;
  SceneSettings scene_;
  ModelEnvironment env_;
  Model camera_;
  RememberedPaths paths_;
  std::unique_ptr<ControlPanel> panel_;
};

TEST_F(Panel, EveryPageHasEachControlWithItsText) {
  struct Case {
    ControlPanel::Page page;
    const char* id;
    const char* kind;
    const char* text;
  };
  using P = ControlPanel;
  const Case cases[] = {
      {P::RenderPage, "1009", "QCheckBox", "Specular"},
      {P::RenderPage, "1003", "QCheckBox", "Bones..."},
      {P::RenderPage, "1004", "QRadioButton", "Shadows (normal)"},
      {P::RenderPage, "1005", "QRadioButton", "Shadows (debug)"},
      {P::RenderPage, "1006", "QRadioButton", "Shadows Off"},
      {P::RenderPage, "1007", "QRadioButton", "normal"},
      {P::RenderPage, "1008", "QRadioButton", "Wireframe Overlay"},
      {P::RenderPage, "1011", "QRadioButton", "Mesh Analyzer"},
      {P::RenderPage, "1012", "QRadioButton", "Stereo Off"},
      {P::RenderPage, "1013", "QRadioButton", "Parallel Stereo"},
      {P::RenderPage, "1014", "QRadioButton", "Crossview Stereo"},
      {P::RenderPage, "1040", "QSlider", ""},
      {P::RenderPage, "1041", "QLabel", "Eye distance:"},
      {P::ScenePage, "1018", "QSpinBox", ""},
      {P::ScenePage, "1019", "QLabel", "Static"},
      {P::ScenePage, "1039", "QPlainTextEdit", ""},
      {P::ScenePage, "1025", "QPushButton", "Load Mesh..."},
      {P::ScenePage, "1001", "QPushButton", "Load Anim..."},
      {P::ScenePage, "1030", "QPushButton", "Add New..."},
      {P::ScenePage, "1002", "QPushButton", "Remove"},
      {P::ScenePage, "1034", "QPushButton", "Export glTF..."},
      {P::ScenePage, "1020", "QSpinBox", ""},
      {P::ScenePage, "1021", "QLabel", "Static"},
      {P::ScenePage, "1023", "QPushButton", "Diffuse..."},
      {P::ScenePage, "1024", "QPushButton", "Specular..."},
      {P::ScenePage, "1028", "QPushButton", "Add New"},
      {P::ScenePage, "1029", "QPushButton", "Remove"},
      {P::ScenePage, "1026", "QPushButton", "Ambient..."},
      {P::ScenePage, "1027", "QPushButton", "Backgrnd..."},
      {P::ScenePage, "1031", "QPushButton", "Load..."},
      {P::ScenePage, "1037", "QCheckBox", "Active"},
      {P::AnimPage, "1022", "QSlider", ""},
      {P::AnimPage, "1037", "QLabel", "0"},
      {P::AnimPage, "1031", "QSlider", ""},
      {P::AnimPage, "1036", "QLabel", "0"},
      {P::AnimPage, "1033", "QPushButton", "-4x"},
      {P::AnimPage, "1030", "QPushButton", "0x"},
      {P::AnimPage, "1029", "QPushButton", "1x"},
      {P::AnimPage, "1032", "QPushButton", "4x"},
      {P::ModelPage, "1043", "QTreeWidget", ""},
      {P::ModelPage, "1044", "QPushButton", "DrawAll"},
      {P::ModelPage, "1045", "QPushButton", "DrawNone"},
      {P::ModelPage, "1046", "QTreeWidget", ""},
      {P::ModelPage, "1047", "QPushButton", "DrawAll"},
      {P::ModelPage, "1048", "QPushButton", "DrawNone"},
      {P::ModelPage, "1051", "QComboBox", ""},
      {P::AnimPage, "1052", "QComboBox", ""},
  };
  for (const Case& c : cases) {
    QWidget* w = control(c.page, c.id);
    if (!w) continue;
    EXPECT_TRUE(w->inherits(c.kind)) << c.id << " is " << w->metaObject()->className();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) EXPECT_EQ(b->text().toStdString(), c.text);
    if (auto* l = qobject_cast<QLabel*>(w)) EXPECT_EQ(l->text().toStdString(), c.text);
    // Inside the page's 106 dialog units across.
    EXPECT_LE(w->geometry().right(), panel_->page(c.page)->width() + 20) << c.id;
  }
  // Labels and frames without identifiers.
  const std::pair<ControlPanel::Page, std::vector<const char*>> texts[] = {
      {P::RenderPage, {"Shadows", "Mesh Render Mode", "Stereo Render"}},
      {P::ScenePage,
       {"Models:", "Lights:", "Global Lighting:", "MD5 Camera Animation:", "Current Model:",
        "Current Light:"}},
      {P::AnimPage, {"Animation Time:", "Animation Speed", "Current Time:", "Current Speed:"}},
      {P::ModelPage, {"Bones", "Meshes"}},
  };
  for (const auto& [page, wanted] : texts) {
    QStringList shown;
    for (auto* g : panel_->page(page)->findChildren<QGroupBox*>()) shown << g->title();
    for (auto* l : panel_->page(page)->findChildren<QLabel*>()) shown << l->text();
    for (const char* text : wanted) EXPECT_TRUE(shown.contains(text)) << text;
  }
  EXPECT_FALSE(control(P::ModelPage, "1051")->isVisible());
  // Disabled until stereo is on.
  EXPECT_FALSE(control(P::RenderPage, "1040")->isEnabled());
  EXPECT_FALSE(control(P::RenderPage, "1041")->isEnabled());
}

TEST_F(Panel, AllFourTabsShowAtOnceInTheStrip) {
  QTabBar* bar = panel_->tabBar();
  ASSERT_EQ(bar->count(), 4);
  const char* names[] = {"Rendering", "Scene", "Animation", "Model"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(bar->tabText(i).toStdString(), names[i]);
    EXPECT_EQ(bar->tabToolTip(i).toStdString(), names[i]);
    const QRect r = bar->tabRect(i);
    EXPECT_GE(r.left(), 0) << names[i];
    EXPECT_LE(r.right(), kPanelWidth - 1) << names[i];
    EXPECT_GT(r.width(), 10) << names[i];
  }
  // Choosing a tab shows its page and hides the others.
  panel_->showPage(ControlPanel::ModelPage);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(panel_->page(static_cast<ControlPanel::Page>(i))->isVisible(), i == 3);
  panel_->showPage(7);
  EXPECT_EQ(panel_->currentIndex(), 3);
}

TEST_F(Panel, F2ThreeTimesCyclesTheShadowRadios) {
  Controls controls;
  ControlTargets targets{state_, scene_, platform_};
  const char* expected[] = {"1005", "1006", "1004"};  // debug, off, normal
  for (const char* id : expected) {
    Controls::keyDown(state_, vk::F1 + 1);
    controls.applyKeys(targets);
    Controls::keyUp(state_, vk::F1 + 1);
    state_.keyPressed.fill(false);
    panel_->refreshPanel();
    int checked = 0;
    for (const char* radio : {"1004", "1005", "1006"})
      checked += control<QRadioButton>(ControlPanel::RenderPage, radio)->isChecked();
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(control<QRadioButton>(ControlPanel::RenderPage, id)->isChecked()) << id;
  }
}

TEST_F(Panel, RadioClicksSetTheirModes) {
  struct Case {
    const char* id;
    int ViewerState::*field;
    int value;
  };
  const Case cases[] = {
      {"1006", &ViewerState::shadowMode, 0}, {"1005", &ViewerState::shadowMode, 2},
      {"1004", &ViewerState::shadowMode, 1}, {"1008", &ViewerState::meshRenderMode, 1},
      {"1011", &ViewerState::meshRenderMode, 2}, {"1007", &ViewerState::meshRenderMode, 0},
      {"1014", &ViewerState::stereoMode, 2}, {"1013", &ViewerState::stereoMode, 1},
      {"1012", &ViewerState::stereoMode, 0},
  };
  panel_->refreshPanel();
  for (const Case& c : cases) {
    click(ControlPanel::RenderPage, c.id);
    EXPECT_EQ(state_.*c.field, c.value) << c.id;
  }
  click(ControlPanel::RenderPage, "1009");
  EXPECT_EQ(state_.specularOn, 0);
}

TEST_F(Panel, BonesBoxShowsTheSkeletonWithEveryBoneChecked) {
  addSlot("m.md5mesh", {-1, 0, 1}, {"skin"});
  state_.focusModel = 0;
  panel_->refreshPanel();
  click(ControlPanel::RenderPage, "1003");
  EXPECT_TRUE(state_.showSkeleton);
  EXPECT_EQ(panel_->currentIndex(), ControlPanel::ModelPage);
  Model& model = *scene_.model(0);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(model.jointHighlighted(j), 1);
  EXPECT_EQ(checks(boneTree()), std::vector<Qt::CheckState>(3, Qt::Checked));
  // Unchecking turns the view off and leaves the marks alone.
  click(ControlPanel::RenderPage, "1003");
  EXPECT_FALSE(state_.showSkeleton);
  EXPECT_EQ(model.jointHighlighted(2), 1);

  // DrawNone turns the view on with no bone; DrawAll with every bone.
  click(ControlPanel::ModelPage, "1045");
  EXPECT_TRUE(state_.showSkeleton);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(model.jointHighlighted(j), 0);
  EXPECT_EQ(checks(boneTree()), std::vector<Qt::CheckState>(3, Qt::Unchecked));
  state_.showSkeleton = false;
  click(ControlPanel::ModelPage, "1044");
  EXPECT_TRUE(state_.showSkeleton);
  EXPECT_EQ(model.jointHighlighted(1), 1);
}

TEST_F(Panel, TreeChecksAreMirroredBothWays) {
  Model& model = addSlot("m.md5mesh", {-1, 0, 1}, {"skin", "cloth"});
  panel_->refreshPanel();
  // A check in the tree marks the joint and shows the skeleton.
  QTreeWidgetItemIterator it(boneTree());
  (*++it)->setCheckState(0, Qt::Checked);
  EXPECT_EQ(model.jointHighlighted(1), 1);
  EXPECT_TRUE(state_.showSkeleton);
  // A mark made elsewhere (the T key) shows in the tree at the next refresh.
  model.setJointHighlighted(2, 1);
  model.setMeshVisible(0, 0);
  panel_->refreshPanel();
  EXPECT_EQ(checks(boneTree()),
            (std::vector<Qt::CheckState>{Qt::Unchecked, Qt::Checked, Qt::Checked}));
  EXPECT_EQ(checks(meshTree()), (std::vector<Qt::CheckState>{Qt::Unchecked, Qt::Checked}));
  // Mesh buttons hide and show every mesh.
  click(ControlPanel::ModelPage, "1048");
  EXPECT_EQ(model.meshVisible(1), 0);
  click(ControlPanel::ModelPage, "1047");
  EXPECT_EQ(model.meshVisible(0), 1);
  meshTree()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(model.meshVisible(1), 0);
}

TEST_F(Panel, SlidersFollowTheirScales) {
  state_.animTime = 12.3;
  state_.animSpeed = 1;
  panel_->refreshPanel();
  auto* time = control<QSlider>(ControlPanel::AnimPage, "1022");
  auto* speed = control<QSlider>(ControlPanel::AnimPage, "1031");
  EXPECT_EQ(time->value(), 460);
  EXPECT_EQ(speed->value(), 625);
  EXPECT_EQ(control<QLabel>(ControlPanel::AnimPage, "1037")->text().toStdString(), "12.300");
  EXPECT_EQ(control<QLabel>(ControlPanel::AnimPage, "1036")->text().toStdString(), "1.000");

  // The time slider's middle pauses at the window's start + 2.5 s.
  time->setValue(500);
  EXPECT_DOUBLE_EQ(state_.animTime, 12.5);
  EXPECT_EQ(state_.animSpeed, 0.0f);
  // The speed slider's ends are -4 and 4.
  speed->setValue(1000);
  EXPECT_EQ(state_.animSpeed, 4.0f);
  speed->setValue(0);
  EXPECT_EQ(state_.animSpeed, -4.0f);
  const std::pair<const char*, float> buttons[] = {{"1032", 4}, {"1030", 0}, {"1033", -4}, {"1029", 1}};
  for (auto [id, value] : buttons) {
    click(ControlPanel::AnimPage, id);
    EXPECT_EQ(state_.animSpeed, value) << id;
  }

  // Eye distance 5 puts the eye slider at 250; it is usable only in stereo.
  auto* eye = control<QSlider>(ControlPanel::RenderPage, "1040");
  state_.stereoSeparation = 5;
  panel_->refreshPanel();
  EXPECT_EQ(eye->value(), 250);
  EXPECT_FALSE(eye->isEnabled());
  state_.stereoMode = StereoParallel;
  panel_->refreshPanel();
  EXPECT_TRUE(eye->isEnabled());
  EXPECT_TRUE(control(ControlPanel::RenderPage, "1041")->isEnabled());
  eye->setValue(500);
  EXPECT_FLOAT_EQ(state_.stereoSeparation, 10.0f);
}

TEST_F(Panel, TreesAreRebuiltOnlyForAnotherSlotOrFile) {
  addSlot();
  addSlot();
  state_.focusModel = 0;
  platform_.queueFileAnswer(mesh_);
  click(ControlPanel::ScenePage, "1025");
  panel_->refreshPanel();
  const int builds = panel_->treeBuilds();
  EXPECT_EQ(boneTree()->topLevelItemCount(), 1);
  EXPECT_EQ(checks(boneTree()).size(), 3u);
  panel_->refreshPanel();
  EXPECT_EQ(panel_->treeBuilds(), builds);  // nothing changed

  // Reloading the same file keeps the trees.
  platform_.queueFileAnswer(mesh_);
  click(ControlPanel::ScenePage, "1025");
  panel_->refreshPanel();
  EXPECT_EQ(panel_->treeBuilds(), builds);

  // Another slot with the same file: rebuilt for that slot's model.
  state_.focusModel = 1;
  platform_.queueFileAnswer(mesh_);
  click(ControlPanel::ScenePage, "1025");
  panel_->refreshPanel();
  EXPECT_EQ(panel_->treeBuilds(), builds + 1);
  EXPECT_EQ(checks(boneTree()).size(), 3u);
  EXPECT_EQ(control<QPlainTextEdit>(ControlPanel::ScenePage, "1039")->toPlainText().toStdString(),
            mesh_);
}

TEST_F(Panel, TreeShapeFollowsParentsAndMaterials) {
  // Joint 1 names a later joint as parent, so it becomes a root like joint 0.
  addSlot("m.md5mesh", {-1, 3, 0, 0, 3}, {"skin", ""});
  panel_->refreshPanel();
  QTreeWidget* bones = boneTree();
  ASSERT_EQ(bones->topLevelItemCount(), 2);
  EXPECT_EQ(bones->topLevelItem(0)->text(0).toStdString(), "joint0");
  EXPECT_EQ(bones->topLevelItem(1)->text(0).toStdString(), "joint1");
  ASSERT_EQ(bones->topLevelItem(0)->childCount(), 2);
  EXPECT_EQ(bones->topLevelItem(0)->child(1)->child(0)->text(0).toStdString(), "joint4");
  EXPECT_TRUE(bones->topLevelItem(0)->isExpanded());
  ASSERT_EQ(meshTree()->topLevelItemCount(), 2);
  EXPECT_EQ(meshTree()->topLevelItem(0)->text(0).toStdString(), "skin");
  EXPECT_EQ(meshTree()->topLevelItem(1)->text(0).toStdString(), "None");
}

TEST_F(Panel, DeepSkeletonAndBadNamesDoNotHurt) {
  std::vector<int> chain(600);
  for (int i = 0; i < 600; ++i) chain[i] = i - 1;
  Model& model = addSlot("deep.md5mesh", chain, {"skin"});
  model.joints[5].name = "bad\xff\xfe name";
  scene_.modelSlots[0].file = "caf\xe9.md5mesh";  // not UTF-8
  panel_->refreshPanel();
  EXPECT_EQ(checks(boneTree()).size(), 600u);
  EXPECT_FALSE(control<QPlainTextEdit>(ControlPanel::ScenePage, "1039")->toPlainText().isEmpty());
}

TEST_F(Panel, LoadMeshWithNoSlotAddsOneAndOpensTheChooser) {
  click(ControlPanel::ScenePage, "1025");  // cancelled chooser
  ASSERT_EQ(scene_.modelCount(), 1);
  EXPECT_TRUE(scene_.model(0));
  EXPECT_EQ(state_.focusModel, 0);
  ASSERT_EQ(platform_.fileRequests().size(), 1u);
  EXPECT_EQ(platform_.fileRequests()[0].folder, scene_.basePath);

  // "Add New..." opens the chooser for the new slot; the chosen file lands there.
  platform_.queueFileAnswer(mesh_);
  click(ControlPanel::ScenePage, "1030");
  ASSERT_EQ(scene_.modelCount(), 2);
  EXPECT_EQ(scene_.model(1)->jointCount(), 3);
  EXPECT_EQ(control<QLabel>(ControlPanel::ScenePage, "1019")->text().toStdString(), "1");
  auto* upDown = control<QSpinBox>(ControlPanel::ScenePage, "1018");
  EXPECT_EQ(upDown->maximum(), 1);
}

TEST_F(Panel, RemovingTheLastSlotAndLightLeavesTheFocusAtZero) {
  addSlot("a.md5mesh", {-1}, {"skin"});
  scene_.lights.emplace_back();
  panel_->refreshPanel();
  click(ControlPanel::ScenePage, "1002");
  click(ControlPanel::ScenePage, "1029");
  EXPECT_EQ(scene_.modelCount(), 0);
  EXPECT_EQ(scene_.lightCount(), 0);
  // The next frames keep 0, as in a scene that never had a model or light, and show it.
  for (int frame = 0; frame < 2; ++frame) {
    panel_->takeFocus();
    panel_->refreshPanel();
  }
  EXPECT_EQ(state_.focusModel, 0);
  EXPECT_EQ(state_.selectedLight, 0);
  EXPECT_EQ(control<QLabel>(ControlPanel::ScenePage, "1019")->text().toStdString(), "0");
  EXPECT_EQ(boneTree()->topLevelItemCount(), 0);
  // Removing again, and the colour buttons of a missing light, do nothing.
  click(ControlPanel::ScenePage, "1002");
  click(ControlPanel::ScenePage, "1023");
  EXPECT_EQ(platform_.colorRequests(), 0);
  // Adding a light selects it.
  click(ControlPanel::ScenePage, "1028");
  panel_->takeFocus();
  EXPECT_EQ(state_.selectedLight, 0);
  EXPECT_EQ(scene_.lightCount(), 1);
}

TEST_F(Panel, UpDownSetsTheFocusForTheNextFrame) {
  addSlot();
  addSlot();
  addSlot();
  panel_->refreshPanel();
  control<QSpinBox>(ControlPanel::ScenePage, "1018")->setValue(2);
  panel_->takeFocus();
  EXPECT_EQ(state_.focusModel, 2);
  // A key moved the focus: the refresh shows it.
  state_.focusModel = 1;
  panel_->refreshPanel();
  EXPECT_EQ(control<QLabel>(ControlPanel::ScenePage, "1019")->text().toStdString(), "1");
  panel_->takeFocus();
  EXPECT_EQ(state_.focusModel, 1);
}

TEST_F(Panel, CameraActiveBoxNeedsALoadedAnimation) {
  auto* active = control<QCheckBox>(ControlPanel::ScenePage, "1037");
  state_.camAnimActive = 1;
  panel_->refreshPanel();
  EXPECT_FALSE(active->isEnabled());
  EXPECT_FALSE(active->isChecked());
  // A cancelled "Load..." changes nothing: still no animation, the box stays off.
  scene_.camAnimName = "old.md5anim";
  click(ControlPanel::ScenePage, "1031");
  EXPECT_FALSE(active->isEnabled());
  EXPECT_EQ(scene_.camAnimName, "old.md5anim");
  // With an animation loaded the box shows and switches the animated camera.
  state_.camAnimLoaded = true;
  panel_->refreshPanel();
  EXPECT_TRUE(active->isEnabled());
  EXPECT_TRUE(active->isChecked());
  active->click();
  EXPECT_EQ(state_.camAnimActive, 0);
}

TEST_F(Panel, BackgroundColourIsChosenThroughThePlatform) {
  platform_.queueColorAnswer(0x00FF00u);
  click(ControlPanel::ScenePage, "1027");
  EXPECT_FLOAT_EQ(scene_.backgroundColor[1], 1.0f);
  EXPECT_FLOAT_EQ(scene_.backgroundColor[0], 0.0f);
  EXPECT_TRUE(state_.chooserShown);
}

TEST_F(Panel, EscapeInAnyControlEndsTheProgramOtherKeysServeIt) {
  addSlot("m.md5mesh", {-1, 0}, {"skin"});
  panel_->refreshPanel();
  QTreeWidget* tree = boneTree();
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QCoreApplication::sendEvent(tree, &down);
  EXPECT_FALSE(state_.quitRequested);
  for (QWidget* target : {static_cast<QWidget*>(tree),
                          control(ControlPanel::AnimPage, "1022"),
                          control(ControlPanel::ScenePage, "1025")}) {
    state_.quitRequested = false;
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &escape);
    EXPECT_TRUE(state_.quitRequested) << target->objectName().toStdString();
  }
}


// --- Layout and legibility -------------------------------------------------------------------

// The scroll area a page sits in.
QScrollArea* scrollAreaOf(QWidget* page) {
  for (QWidget* w = page ? page->parentWidget() : nullptr; w; w = w->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(w)) return area;
  return nullptr;
}

// Lays the panel out at `height` pixels in the strip with `page` shown.
void showAt(ControlPanel& panel, int height, ControlPanel::Page page) {
  panel.resize(kPanelWidth, height);
  panel.showPage(page);
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// The identified controls of a page that the user sees (the model file list stays hidden).
std::vector<QWidget*> identifiedControls(QWidget* page) {
  std::vector<QWidget*> out;
  for (QWidget* w : page->findChildren<QWidget*>()) {
    bool number = false;
    w->objectName().toInt(&number);
    if (number && w->objectName() != "1051") out.push_back(w);
  }
  return out;
}

QRect rectIn(QWidget* widget, QWidget* ancestor) {
  return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

constexpr ControlPanel::Page kPages[] = {ControlPanel::RenderPage, ControlPanel::ScenePage,
                                         ControlPanel::AnimPage, ControlPanel::ModelPage};

TEST_F(Panel, TabTitlesAreWholeInThePlatformFont) {
  QTabBar* bar = panel_->tabBar();
  const QFont normal = QApplication::font();
  EXPECT_EQ(bar->font().family(), normal.family());
  EXPECT_EQ(bar->font().pointSizeF(), normal.pointSizeF());
  EXPECT_EQ(panel_->elideMode(), Qt::ElideNone);
  for (int i = 0; i < bar->count(); ++i) {
    const QRect r = bar->tabRect(i);
    const int along = std::max(r.width(), r.height());
    EXPECT_GE(along, bar->fontMetrics().horizontalAdvance(bar->tabText(i)) + 4)
        << bar->tabText(i).toStdString();
  }
  for (ControlPanel::Page page : kPages) {
    EXPECT_EQ(panel_->page(page)->font().pointSizeF(), normal.pointSizeF()) << page;
    EXPECT_EQ(panel_->page(page)->font().family(), normal.family()) << page;
  }
}

// A 400 x 300 window gives the panel a strip 300 pixels high: every control of every page can
// be scrolled into view, its whole height and as much of its width as the view holds (a
// control as wide as the page is seen from its start).
TEST_F(Panel, EveryControlCanBeScrolledIntoViewInALowStrip) {
  for (ControlPanel::Page page : kPages) {
    showAt(*panel_, 300, page);
    QScrollArea* area = scrollAreaOf(panel_->page(page));
    ASSERT_TRUE(area) << "page " << page << " does not scroll";
    QWidget* viewport = area->viewport();
    for (QWidget* control : identifiedControls(panel_->page(page))) {
      SCOPED_TRACE(testing::Message() << "page " << page << " control "
                                      << control->objectName().toStdString());
      // Scrolled as far as it goes towards the control's top left corner.
      const QRect onPage = rectIn(control, panel_->page(page));
      area->horizontalScrollBar()->setValue(onPage.left());
      area->verticalScrollBar()->setValue(onPage.top());
      QCoreApplication::processEvents();
      const QRect r = rectIn(control, viewport);
      const QRect seen = viewport->rect().intersected(r);
      EXPECT_EQ(seen.height(), r.height());
      EXPECT_EQ(seen.width(), std::min(r.width(), viewport->width()));
      EXPECT_EQ(seen.left(), r.left());
    }
  }
  // The Scene page is taller than the strip: its last control starts out of view.
  showAt(*panel_, 300, ControlPanel::ScenePage);
  QScrollArea* scene = scrollAreaOf(panel_->page(ControlPanel::ScenePage));
  scene->verticalScrollBar()->setValue(0);
  QCoreApplication::processEvents();
  EXPECT_GT(scene->verticalScrollBar()->maximum(), 0);
  EXPECT_FALSE(scene->viewport()->rect().intersects(
      rectIn(control(ControlPanel::ScenePage, "1037"), scene->viewport())));
}

// In a strip of the usual height no page needs to be scrolled sideways, and every caption has
// the room its text takes.
TEST_F(Panel, CaptionsAreWholeAndNoPageScrollsSideways) {
  for (ControlPanel::Page page : kPages) {
    showAt(*panel_, 480, page);
    QScrollArea* area = scrollAreaOf(panel_->page(page));
    ASSERT_TRUE(area);
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << "page " << page;
    for (auto* b : panel_->page(page)->findChildren<QPushButton*>()) {
      const int margin = b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
      EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + 2 * margin)
          << b->text().toStdString();
    }
    for (auto* b : panel_->page(page)->findChildren<QAbstractButton*>())
      if (!qobject_cast<QPushButton*>(b))
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
    for (auto* l : panel_->page(page)->findChildren<QLabel*>()) {
      if (!l->isVisible()) continue;
      if (l->wordWrap())
        EXPECT_GE(l->height(), l->heightForWidth(l->width())) << l->text().toStdString();
      else
        EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text()))
            << l->text().toStdString();
    }
  }
}

// No control of a page reaches into the border or the title of a frame it stands in.
TEST_F(Panel, ControlsStandInsideTheirFrames) {
  for (ControlPanel::Page page : kPages) {
    showAt(*panel_, 480, page);
    QWidget* p = panel_->page(page);
    const auto frames = p->findChildren<QGroupBox*>();
    ASSERT_FALSE(frames.isEmpty()) << page;
    for (QGroupBox* frame : frames) {
      QStyleOptionGroupBox option;
      option.initFrom(frame);
      option.text = frame->title();
      option.lineWidth = 1;
      option.midLineWidth = 0;
      option.textAlignment = frame->alignment();
      option.subControls = QStyle::SC_GroupBoxFrame;
      if (!frame->title().isEmpty()) option.subControls |= QStyle::SC_GroupBoxLabel;
      option.features = frame->isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
      const QRect contents =
          frame->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents,
                                         frame);
      const QRect inside(frame->mapTo(p, contents.topLeft()), contents.size());
      const QRect whole = rectIn(frame, p);
      for (QWidget* control : identifiedControls(p)) {
        const QRect r = rectIn(control, p);
        if (r.intersects(whole))
          EXPECT_TRUE(inside.contains(r))
              << "page " << page << " control " << control->objectName().toStdString();
      }
    }
  }
}

// Speed 0 (500) and speed 1 (625) are marked below the speed slider, and nothing else.
TEST_F(Panel, SpeedSliderMarksSpeedZeroAndOne) {
  auto* speed = control<QSlider>(ControlPanel::AnimPage, "1031");
  auto* marked = dynamic_cast<MarkedSlider*>(speed);
  ASSERT_TRUE(marked);
  EXPECT_EQ(marked->marks(), (std::vector<int>{500, 625}));

  // The handle at the left end, clear of the marks; the marks are read from the picture.
  showAt(*panel_, 480, ControlPanel::AnimPage);
  speed->setValue(0);
  QStyleOptionSlider option;
  option.initFrom(speed);
  option.orientation = Qt::Horizontal;
  option.minimum = speed->minimum();
  option.maximum = speed->maximum();
  option.sliderPosition = option.sliderValue = speed->value();
  option.tickPosition = speed->tickPosition();
  option.tickInterval = speed->tickInterval();
  option.subControls = QStyle::SC_All;
  const QRect handle =
      speed->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, speed);
  const QImage picture = speed->grab().toImage();
  std::vector<int> columns;  // the centre of each run of columns with a dark pixel below the handle
  int runStart = -1;
  for (int x = 0; x <= picture.width(); ++x) {
    bool dark = false;
    for (int y = handle.bottom() + 1; x < picture.width() && y < picture.height(); ++y)
      dark = dark || qGray(picture.pixel(x, y)) < 128;
    if (dark && runStart < 0) runStart = x;
    if (!dark && runStart >= 0) {
      columns.push_back((runStart + x - 1) / 2);
      runStart = -1;
    }
  }
  ASSERT_EQ(columns.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const int value = i == 0 ? 500 : 625;
    const int expected = QStyle::sliderPositionFromValue(0, 1000, value,
                                                         speed->width() - handle.width()) +
                         handle.width() / 2;
    EXPECT_NEAR(columns[i], expected, 1) << value;
  }
}

// Long bone names at depth are never shortened: the column is as wide as its widest item and
// the tree scrolls sideways to it.
TEST_F(Panel, BoneTreeShowsLongNamesWhole) {
  Model& model = addSlot("m.md5mesh", {-1, 0, 1, 2, 3, 4}, {"a_material_with_a_long_name_too"});
  for (int i = 0; i < model.jointCount(); ++i)
    model.joints[i].name = "upper_arm_twist_helper_" + std::to_string(i) + "_left_side";
  panel_->refreshPanel();
  showAt(*panel_, 480, ControlPanel::ModelPage);
  for (QTreeWidget* tree : {boneTree(), meshTree()}) {
    SCOPED_TRACE(tree->objectName().toStdString());
    EXPECT_EQ(tree->textElideMode(), Qt::ElideNone);
    EXPECT_NE(tree->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(tree->header()->sectionResizeMode(0), QHeaderView::ResizeToContents);
    int widest = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
      int depth = 0;
      for (QTreeWidgetItem* up = (*it)->parent(); up; up = up->parent()) ++depth;
      widest = std::max(widest, depth * tree->indentation() +
                                    tree->fontMetrics().horizontalAdvance((*it)->text(0)));
    }
    EXPECT_GE(tree->columnWidth(0), widest);
    EXPECT_GT(tree->horizontalScrollBar()->maximum(), 0);
  }
}

// "Export glTF..." writes the model in focus through the exporter: a name without an extension
// becomes a .glb, a cancelled chooser writes nothing, and every outcome is said in a box.
TEST_F(Panel, ExportWritesTheModelInFocus) {
  auto lastBox = [this] {
    const auto boxes = platform_.messageBoxes();
    return boxes.empty() ? std::string() : boxes.back().text;
  };
  click(ControlPanel::ScenePage, "1034");
  EXPECT_EQ(lastBox(), "There is no model in focus to export.");

  addSlot();
  state_.focusModel = 0;
  platform_.queueFileAnswer(mesh_);
  click(ControlPanel::ScenePage, "1025");
  ASSERT_TRUE(scene_.model(0) && scene_.model(0)->jointCount() == 3);

  const size_t boxes = platform_.messageBoxes().size();
  platform_.queueFileAnswer(std::nullopt);
  click(ControlPanel::ScenePage, "1034");
  EXPECT_EQ(platform_.messageBoxes().size(), boxes);

  platform_.queueFileAnswer((dir_ / "exported").string());
  click(ControlPanel::ScenePage, "1034");
  const fs::path written = dir_ / "exported.glb";
  ASSERT_TRUE(fs::exists(written)) << lastBox();
  char magic[4] = {};
  std::ifstream(written, std::ios::binary).read(magic, 4);
  EXPECT_EQ(std::string(magic, 4), "glTF");
  EXPECT_EQ(lastBox().rfind("Exported " + mesh_ + " to " + written.string(), 0), 0u) << lastBox();

  const fs::path nowhere = dir_ / "no such folder" / "model.gltf";
  platform_.queueFileAnswer(nowhere.string());
  click(ControlPanel::ScenePage, "1034");
  EXPECT_EQ(lastBox().rfind("Could not export " + mesh_, 0), 0u) << lastBox();
  EXPECT_FALSE(fs::exists(nowhere.parent_path()));
}

// A model with animations of its own (a glTF file's) lists them on the Animation page; choosing
// one there plays it, N steps on to the next, and the list follows the model in focus.
TEST_F(Panel, OwnAnimationsAreListedAndChosen) {
  auto* list = control<QComboBox>(ControlPanel::AnimPage, "1052");
  ASSERT_TRUE(list);
  Model& plain = addSlot(mesh_, {-1}, {"skin"});
  Model& clips = addSlot(mesh_, {-1}, {"skin"});
  clips.nodeTree = std::make_unique<NodeTree>();
  clips.nodeTree->animations.resize(3);
  clips.nodeTree->animations[0].name = "walk";
  clips.nodeTree->animations[2].name = "run";
  state_.focusModel = 0;
  panel_->refreshPanel();
  EXPECT_EQ(list->count(), 0);
  EXPECT_FALSE(list->isEnabled());

  state_.focusModel = 1;
  panel_->refreshPanel();
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->itemText(0), "walk");
  EXPECT_EQ(list->itemText(1), "animation 1");
  EXPECT_EQ(list->itemText(2), "run");
  EXPECT_TRUE(list->isEnabled());
  EXPECT_EQ(list->currentIndex(), 0);

  emit list->activated(2);
  EXPECT_EQ(clips.nodeTree->activeAnimation, 2);

  Controls controls;
  ControlTargets targets{state_, scene_, platform_};
  Controls::keyDown(state_, vk::letter('N'));
  controls.applyKeys(targets);
  Controls::keyUp(state_, vk::letter('N'));
  state_.keyPressed.fill(false);
  EXPECT_EQ(clips.nodeTree->activeAnimation, 0);  // after the last, the first again
  panel_->refreshPanel();
  EXPECT_EQ(list->currentIndex(), 0);

  // N on a model without animations of its own changes nothing.
  state_.focusModel = 0;
  Controls::keyDown(state_, vk::letter('N'));
  controls.applyKeys(targets);
  EXPECT_FALSE(plain.nodeTree);
  EXPECT_EQ(clips.nodeTree->activeAnimation, 0);
  panel_->refreshPanel();
  EXPECT_EQ(list->count(), 0);
}

}  // namespace
}  // namespace dravik
