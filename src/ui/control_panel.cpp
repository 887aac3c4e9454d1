#include "ui/control_panel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "model/model.h"
#include "platform/platform.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"

namespace dravik {

namespace {

// Slider scales: speed 0 at the middle, 125 positions per unit, so the ends are -4 and 4; the
// time slider spans a five-second window; the eye slider a distance of 20.
constexpr int kSliderRange = 1000;
constexpr double kSpeedCentre = 500, kSpeedPerUnit = 125;
constexpr double kTimeWindow = 5.0;
constexpr double kMaxEyeDistance = 20.0;

// The pages are laid out in dialog units: a quarter of the font's average character width
// across, an eighth of its height down, so the layout holds on any DPI and font.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font) {
    QFontMetricsF metrics(font);
    x_ = metrics.horizontalAdvance(
             QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
         52.0 / 4.0;
    y_ = metrics.height() / 8.0;
    // A wide font must not push the 106-unit pages out of the strip.
    x_ = std::min(x_, (kPanelWidth - 6) / 106.0);
  }
  QRect rect(int left, int top, int width, int height) const {
    return QRect(qRound(left * x_), qRound(top * y_), qRound(width * x_), qRound(height * y_));
  }

 private:
  double x_, y_;
};

// Puts a control onto a page at its place in dialog units, named by its identifier.
template <class W>
W* place(QWidget* page, W* widget, const char* id, int x, int y, int w, int h) {
  widget->setParent(page);
  if (id) widget->setObjectName(QString::fromLatin1(id));
  widget->setGeometry(DialogUnits(page->font()).rect(x, y, w, h));
  return widget;
}

QGroupBox* group(QWidget* page, const char* title, int x, int y, int w, int h) {
  return place(page, new QGroupBox(QString::fromLatin1(title)), nullptr, x, y, w, h);
}

QLabel* label(QWidget* page, const char* text, const char* id, int x, int y, int w, int h,
              bool right = false) {
  QLabel* l = place(page, new QLabel(QString::fromLatin1(text)), id, x, y, w, h);
  if (right) l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return l;
}

QPushButton* button(QWidget* page, const char* text, const char* id, int x, int y, int w, int h) {
  QPushButton* b = place(page, new QPushButton(QString::fromLatin1(text)), id, x, y, w, h);
  b->setAutoDefault(false);
  return b;
}

QCheckBox* checkBox(QWidget* page, const char* text, const char* id, int x, int y, int w, int h) {
  return place(page, new QCheckBox(QString::fromLatin1(text)), id, x, y, w, h);
}

QRadioButton* radio(QWidget* page, QButtonGroup* group, int value, const char* text, const char* id,
                    int x, int y, int w, int h) {
  QRadioButton* r = place(page, new QRadioButton(QString::fromLatin1(text)), id, x, y, w, h);
  group->addButton(r, value);
  return r;
}

QSlider* slider(QWidget* page, const char* id, int x, int y, int w, int h) {
  QSlider* s = place(page, new QSlider(Qt::Horizontal), id, x, y, w, h);
  s->setRange(0, kSliderRange);
  return s;
}

// An up-down control: only its arrows show; the buddy text beside it shows the position.
QSpinBox* upDown(QWidget* page, const char* id, int x, int y, int w, int h) {
  QSpinBox* s = place(page, new QSpinBox, id, x, y, w, h);
  s->setRange(0, 0);
  s->setStyleSheet(QStringLiteral("QSpinBox { color: transparent; }"));
  return s;
}

void setCheckedIfDifferent(QAbstractButton* button, bool checked) {
  if (button->isChecked() != checked) button->setChecked(checked);
}

void setEnabledIfDifferent(QWidget* widget, bool enabled) {
  if (widget->isEnabled() != enabled) widget->setEnabled(enabled);
}

void setSliderIfDifferent(QSlider* slider, int position) {
  if (slider->value() != position) slider->setValue(position);
}

Qt::CheckState checkFor(uint8_t on) { return on ? Qt::Checked : Qt::Unchecked; }

QString textOf(const char* bytes) {
  // Names come from files: invalid UTF-8 shows as replacement characters.
  return bytes ? QString::fromUtf8(bytes) : QString();
}

}  // namespace

ControlPanel::ControlPanel(const PanelContext& context, QWidget* parent)
    : QTabWidget(parent), context_(context) {
  setObjectName(QStringLiteral("MAINUI"));
  // The pages were laid out for a narrow 8-point sans serif; Arial (or a font with its metrics,
  // through fontconfig) keeps them inside the strip where the desktop's default font is wider.
  QFont pageFont(QStringLiteral("Arial"));
  pageFont.setStyleHint(QFont::SansSerif);
  pageFont.setPointSizeF(8);
  setFont(pageFont);

  // All four tabs must show at once in the narrow strip: a smaller tab font, and where that is
  // not enough the texts are elided, with the full name as tool tip.
  QFont tabFont = pageFont;
  tabFont.setPointSizeF(6.5);
  tabBar()->setFont(tabFont);
  tabBar()->setObjectName(QStringLiteral("1017"));
  setUsesScrollButtons(false);
  setElideMode(Qt::ElideRight);
  tabBar()->setExpanding(true);
  tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 2px 1px; min-width: 8px; }"));

  const char* resources[4] = {"RENDER", "SCENE", "ANIM", "MODEL"};
  const char* titles[4] = {"Rendering", "Scene", "Animation", "Model"};
  for (int i = 0; i < 4; ++i) {
    pages_[i] = new QWidget;
    pages_[i]->setObjectName(QString::fromLatin1(resources[i]));
    pages_[i]->setFont(pageFont);
    addTab(pages_[i], QString::fromLatin1(titles[i]));
    setTabToolTip(i, QString::fromLatin1(titles[i]));
  }
  buildRenderPage(pages_[RenderPage]);
  buildScenePage(pages_[ScenePage]);
  buildAnimPage(pages_[AnimPage]);
  buildModelPage(pages_[ModelPage]);
  setCurrentIndex(RenderPage);

  // Escape in any control ends the program; other keys serve the control that has the focus.
  installEventFilter(this);
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

LoadTargets ControlPanel::targets() {
  return {context_.state, context_.scene, context_.platform, context_.paths};
}

bool ControlPanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    context_.state.quitRequested = true;
    return true;
  }
  return QTabWidget::eventFilter(watched, event);
}

void ControlPanel::showPage(int index) {
  if (index < 0 || index > 3) return;
  setCurrentIndex(index);
}

// --- Rendering page --------------------------------------------------------------------------

void ControlPanel::buildRenderPage(QWidget* page) {
  ViewerState& s = context_.state;
  group(page, "Shadows", 5, 25, 85, 45);
  group(page, "Mesh Render Mode", 5, 75, 85, 45);
  group(page, "Stereo Render", 5, 126, 85, 74);

  specular_ = checkBox(page, "Specular", "1009", 10, 0, 75, 10);
  connect(specular_, &QCheckBox::clicked, this, [&s](bool on) { s.specularOn = on ? 1 : 0; });
  bones_ = checkBox(page, "Bones...", "1003", 10, 10, 80, 10);
  connect(bones_, &QCheckBox::clicked, this, [this, &s](bool on) {
    s.showSkeleton = on;
    if (!on) return;
    showPage(ModelPage);
    setBoneChecks(s.focusModel, 1);
  });

  shadowGroup_ = new QButtonGroup(page);
  radio(page, shadowGroup_, ShadowNormal, "Shadows (normal)", "1004", 10, 35, 75, 10);
  radio(page, shadowGroup_, ShadowDebug, "Shadows (debug)", "1005", 10, 45, 75, 10);
  radio(page, shadowGroup_, ShadowOff, "Shadows Off", "1006", 10, 55, 70, 10);
  meshModeGroup_ = new QButtonGroup(page);
  radio(page, meshModeGroup_, MeshNormal, "normal", "1007", 10, 85, 75, 10);
  radio(page, meshModeGroup_, MeshWireframeOverlay, "Wireframe Overlay", "1008", 10, 95, 75, 10);
  radio(page, meshModeGroup_, MeshAnalyzer, "Mesh Analyzer", "1011", 10, 105, 75, 10);
  stereoGroup_ = new QButtonGroup(page);
  radio(page, stereoGroup_, StereoOff, "Stereo Off", "1012", 10, 135, 75, 10);
  radio(page, stereoGroup_, StereoParallel, "Parallel Stereo", "1013", 10, 145, 75, 10);
  radio(page, stereoGroup_, StereoCrossed, "Crossview Stereo", "1014", 10, 155, 75, 10);
  connect(shadowGroup_, &QButtonGroup::idClicked, this, [&s](int v) { s.shadowMode = v; });
  connect(meshModeGroup_, &QButtonGroup::idClicked, this, [&s](int v) { s.meshRenderMode = v; });
  connect(stereoGroup_, &QButtonGroup::idClicked, this, [&s](int v) { s.stereoMode = v; });

  eyeLabel_ = label(page, "Eye distance:", "1041", 15, 170, 65, 10);
  eyeSlider_ = slider(page, "1040", 10, 180, 75, 15);
  eyeLabel_->setEnabled(false);
  eyeSlider_->setEnabled(false);
  connect(eyeSlider_, &QSlider::valueChanged, this, [this, &s](int position) {
    if (!busy_) s.stereoSeparation = static_cast<float>(position / 1000.0 * kMaxEyeDistance);
  });
}

// --- Scene page ------------------------------------------------------------------------------

void ControlPanel::buildScenePage(QWidget* page) {
  ViewerState& s = context_.state;
  group(page, "Models:", 5, 0, 100, 95);
  group(page, "Lights:", 5, 100, 100, 65);
  group(page, "Global Lighting:", 5, 170, 100, 35);
  group(page, "MD5 Camera Animation:", 5, 210, 100, 35);

  label(page, "Current Model:", nullptr, 10, 10, 50, 15);
  // The buddy ends where its arrows begin, so the number stays readable beside them.
  modelBuddy_ = label(page, "Static", "1019", 60, 10, 20, 15, true);
  modelUpDown_ = upDown(page, "1018", 81, 10, 11, 15);
  connect(modelUpDown_, &QSpinBox::valueChanged, this, [this, &s](int v) {
    if (busy_) return;
    s.focusModel = v;
    modelBuddy_->setNum(v);
  });
  fileBox_ = place(page, new QPlainTextEdit, "1039", 10, 30, 90, 25);
  fileBox_->setReadOnly(true);
  fileBox_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  connect(button(page, "Load Mesh...", "1025", 10, 60, 45, 15), &QPushButton::clicked, this,
          [this] { loadMeshClicked(); });
  connect(button(page, "Load Anim...", "1001", 55, 60, 45, 15), &QPushButton::clicked, this, [this] {
    LoadTargets t = targets();
    loadAnimationAction(t);
  });
  connect(button(page, "Add New...", "1030", 10, 75, 45, 15), &QPushButton::clicked, this,
          [this] { addSlotClicked(); });
  connect(button(page, "Remove", "1002", 55, 75, 45, 15), &QPushButton::clicked, this,
          [this] { removeSlotClicked(); });

  label(page, "Current Light:", nullptr, 10, 110, 50, 15);
  lightBuddy_ = label(page, "Static", "1021", 60, 110, 20, 15, true);
  lightUpDown_ = upDown(page, "1020", 81, 110, 11, 15);
  connect(lightUpDown_, &QSpinBox::valueChanged, this, [this, &s](int v) {
    if (busy_) return;
    s.selectedLight = v;
    lightBuddy_->setNum(v);
  });
  auto colorButton = [this, page](const char* text, const char* id, int x, int y, ColorChoice c) {
    connect(button(page, text, id, x, y, 45, 15), &QPushButton::clicked, this, [this, c] {
      LoadTargets t = targets();
      chooseColorAction(t, c);
    });
  };
  colorButton("Diffuse...", "1023", 10, 130, ColorChoice::LightDiffuse);
  colorButton("Specular...", "1024", 55, 130, ColorChoice::LightSpecular);
  connect(button(page, "Add New", "1028", 10, 145, 45, 15), &QPushButton::clicked, this,
          [this] { addLightClicked(); });
  connect(button(page, "Remove", "1029", 55, 145, 45, 15), &QPushButton::clicked, this,
          [this] { removeLightClicked(); });
  colorButton("Ambient...", "1026", 10, 185, ColorChoice::Ambient);
  colorButton("Backgrnd...", "1027", 55, 185, ColorChoice::Background);

  connect(button(page, "Load...", "1031", 10, 225, 45, 15), &QPushButton::clicked, this, [this] {
    LoadTargets t = targets();
    loadCameraAnimationAction(t, context_.cameraModel);
    refreshPanel();
  });
  active_ = checkBox(page, "Active", "1037", 60, 225, 40, 15);
  connect(active_, &QCheckBox::clicked, this,
          [&s](bool on) { s.camAnimActive = on && s.camAnimLoaded ? 1 : 0; });
}

void ControlPanel::loadMeshClicked() {
  // With no slot at all there is nothing to load into: make one (which opens the chooser).
  if (context_.scene.modelCount() == 0) {
    addSlotClicked();
    return;
  }
  LoadTargets t = targets();
  loadModelAction(t);
}

void ControlPanel::addSlotClicked() {
  LoadTargets t = targets();
  addModelSlotAction(t, context_.environment);
  refreshPanel();
  loadMeshClicked();
}

void ControlPanel::removeSlotClicked() {
  LoadTargets t = targets();
  if (removeModelSlotAction(t)) refreshPanel();
}

void ControlPanel::addLightClicked() {
  LoadTargets t = targets();
  addLightAction(t);
  refreshPanel();
}

void ControlPanel::removeLightClicked() {
  LoadTargets t = targets();
  if (removeLightAction(t)) refreshPanel();
}

// --- Animation page --------------------------------------------------------------------------

void ControlPanel::buildAnimPage(QWidget* page) {
  ViewerState& s = context_.state;
  group(page, "Animation Time:", 5, 5, 100, 55);
  group(page, "Animation Speed", 5, 70, 100, 65);
  label(page, "Current Time:", nullptr, 10, 15, 55, 15);
  label(page, "Current Speed:", nullptr, 10, 80, 55, 15);

  timeText_ = label(page, "0", "1037", 65, 15, 30, 15, true);
  timeSlider_ = slider(page, "1022", 10, 40, 90, 15);
  connect(timeSlider_, &QSlider::valueChanged, this, [this, &s](int position) {
    if (busy_) return;
    // The slider scrubs within the current five-second window and pauses the animation.
    s.animTime = (s.animTime - std::fmod(s.animTime, kTimeWindow)) + position / 1000.0 * kTimeWindow;
    s.animSpeed = 0;
  });

  speedText_ = label(page, "0", "1036", 65, 80, 30, 15, true);
  speedSlider_ = slider(page, "1031", 7, 99, 92, 20);
  speedSlider_->setTickPosition(QSlider::TicksBelow);
  speedSlider_->setTickInterval(125);  // marks at speed 0 (500) and 1 (625), among others
  connect(speedSlider_, &QSlider::valueChanged, this, [this, &s](int position) {
    if (!busy_) s.animSpeed = static_cast<float>((position - kSpeedCentre) / kSpeedPerUnit);
  });

  auto speedButton = [this, page, &s](const char* text, const char* id, int x, float speed) {
    connect(button(page, text, id, x, 120, 15, 10), &QPushButton::clicked, this,
            [&s, speed] { s.animSpeed = speed; });
  };
  speedButton("-4x", "1033", 10, -4);
  speedButton("0x", "1030", 42, 0);
  speedButton("1x", "1029", 57, 1);
  speedButton("4x", "1032", 80, 4);
}

// --- Model page ------------------------------------------------------------------------------

void ControlPanel::buildModelPage(QWidget* page) {
  ViewerState& s = context_.state;
  group(page, "Bones", 6, 6, 96, 140);
  group(page, "Meshes", 6, 150, 96, 102);

  boneTree_ = place(page, new QTreeWidget, "1043", 12, 18, 84, 108);
  meshTree_ = place(page, new QTreeWidget, "1046", 12, 159, 84, 72);
  for (QTreeWidget* tree : {boneTree_, meshTree_}) {
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
  }
  boneTree_->setRootIsDecorated(true);
  meshTree_->setRootIsDecorated(false);
  connect(boneTree_, &QTreeWidget::itemChanged, this, [this] { readBoneChecks(); });
  connect(meshTree_, &QTreeWidget::itemChanged, this, [this] { readMeshChecks(); });

  connect(button(page, "DrawAll", "1044", 12, 129, 42, 12), &QPushButton::clicked, this, [this, &s] {
    s.showSkeleton = true;
    setBoneChecks(s.focusModel, 1);
  });
  connect(button(page, "DrawNone", "1045", 54, 129, 42, 12), &QPushButton::clicked, this,
          [this, &s] {
            s.showSkeleton = true;
            setBoneChecks(s.focusModel, 0);
          });
  connect(button(page, "DrawAll", "1047", 12, 234, 42, 12), &QPushButton::clicked, this,
          [this, &s] { setMeshChecks(s.focusModel, 1); });
  connect(button(page, "DrawNone", "1048", 54, 234, 42, 12), &QPushButton::clicked, this,
          [this, &s] { setMeshChecks(s.focusModel, 0); });

  modelList_ = place(page, new QComboBox, "1051", 6, 264, 96, 50);
  modelList_->hide();
}

void ControlPanel::fillModelList() {
  modelList_->clear();
  for (const ModelSlot& slot : context_.scene.modelSlots)
    if (slot.file) modelList_->addItem(textOf(slot.file->c_str()));
  modelList_->setCurrentIndex(0);
}

void ControlPanel::clearTrees() {
  if (boneTree_->topLevelItemCount() > 0) boneTree_->clear();
  if (meshTree_->topLevelItemCount() > 0) meshTree_->clear();
  boneItems_.clear();
  meshItems_.clear();
}

void ControlPanel::fillModelTrees(int slot) {
  treesBusy_ = true;
  if (slot != treeSlot_) {
    clearTrees();
    treeSlot_ = slot;
    treesValid_ = false;  // another slot: build anew even when it holds the same file
  }
  Model* model = context_.scene.model(slot);
  if (!model) {
    clearTrees();
    treeFile_.reset();
    treesValid_ = false;
    treesBusy_ = false;
    return;
  }
  // The same file as before (and as many joints and meshes): keep the trees.
  if (treesValid_ && model->fileName == treeFile_ &&
      static_cast<int>(boneItems_.size()) == model->jointCount &&
      static_cast<int>(meshItems_.size()) == model->meshCount) {
    treesBusy_ = false;
    return;
  }
  treeFile_ = model->fileName;
  treesValid_ = true;
  ++treeBuilds_;
  clearTrees();

  boneItems_.reserve(model->jointCount);
  for (int i = 0; i < model->jointCount; ++i) {
    const int parent = model->jointParent(i);
    // Only joints already made can be parents: a parent listed later makes this a root.
    QTreeWidgetItem* item = parent >= 0 && parent < i
                                ? new QTreeWidgetItem(boneItems_[parent])
                                : new QTreeWidgetItem(boneTree_);
    item->setText(0, textOf(model->jointName(i)));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, checkFor(model->jointHighlighted(i)));
    boneItems_.push_back(item);
  }
  boneTree_->expandAll();

  meshItems_.reserve(model->meshCount);
  for (int i = 0; i < model->meshCount; ++i) {
    const char* material = model->meshMaterialName(i);
    auto* item = new QTreeWidgetItem(meshTree_);
    item->setText(0, material && *material ? textOf(material) : QStringLiteral("None"));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, checkFor(model->meshVisible(i)));
    meshItems_.push_back(item);
  }
  treesBusy_ = false;
}

// Keys and other code change the marks in the model: the trees follow.
void ControlPanel::mirrorTreeChecks(Model& model) {
  treesBusy_ = true;
  for (size_t i = 0; i < boneItems_.size(); ++i) {
    const Qt::CheckState want = checkFor(model.jointHighlighted(static_cast<int>(i)));
    if (boneItems_[i]->checkState(0) != want) boneItems_[i]->setCheckState(0, want);
  }
  for (size_t i = 0; i < meshItems_.size(); ++i) {
    const Qt::CheckState want = checkFor(model.meshVisible(static_cast<int>(i)));
    if (meshItems_[i]->checkState(0) != want) meshItems_[i]->setCheckState(0, want);
  }
  treesBusy_ = false;
}

void ControlPanel::setBoneChecks(int slot, int mode) {
  fillModelTrees(slot);
  Model* model = context_.scene.model(slot);
  if (!model || slot != treeSlot_) return;
  if (mode == 1) context_.state.showSkeleton = true;
  if (mode != 2)
    for (int i = 0; i < model->jointCount; ++i) model->setJointHighlighted(i, mode == 1 ? 1 : 0);
  mirrorTreeChecks(*model);
}

void ControlPanel::setMeshChecks(int slot, int mode) {
  fillModelTrees(slot);
  Model* model = context_.scene.model(slot);
  if (!model || slot != treeSlot_) return;
  if (mode != 2)
    for (int i = 0; i < model->meshCount; ++i) model->setMeshVisible(i, mode == 1 ? 1 : 0);
  mirrorTreeChecks(*model);
}

void ControlPanel::readBoneChecks() {
  if (treesBusy_ || treeSlot_ == -1) return;
  Model* model = context_.scene.model(treeSlot_);
  if (!model) return;
  bool any = false;
  for (size_t i = 0; i < boneItems_.size(); ++i) {
    const bool on = boneItems_[i]->checkState(0) == Qt::Checked;
    model->setJointHighlighted(static_cast<int>(i), on ? 1 : 0);
    any = any || on;
  }
  if (any) context_.state.showSkeleton = true;
}

void ControlPanel::readMeshChecks() {
  if (treesBusy_ || treeSlot_ == -1) return;
  Model* model = context_.scene.model(treeSlot_);
  if (!model) return;
  for (size_t i = 0; i < meshItems_.size(); ++i)
    model->setMeshVisible(static_cast<int>(i), meshItems_[i]->checkState(0) == Qt::Checked);
}

// --- Refresh ---------------------------------------------------------------------------------

void ControlPanel::takeFocus() {
  context_.state.focusModel = modelUpDown_->value();
  context_.state.selectedLight = lightUpDown_->value();
}

void ControlPanel::refreshFocusBox(QSpinBox* box, QLabel* buddy, int count, int value,
                                   int& shown) {
  // With nothing to choose the box holds 0, the index the keys leave an empty scene at.
  const int low = 0, high = count > 0 ? count - 1 : 0;
  if (box->minimum() != low || box->maximum() != high) box->setRange(low, high);
  if (box->value() != value) box->setValue(value);
  if (shown != box->value()) {
    shown = box->value();
    buddy->setNum(shown);
  }
}

void ControlPanel::setText(QLabel* label, std::array<char, 32>& shown, double value) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.3f", value);
  if (text == shown) return;
  shown = text;
  label->setText(QString::fromLatin1(text.data()));
}

void ControlPanel::refreshPanel() {
  ViewerState& s = context_.state;
  SceneSettings& scene = context_.scene;
  busy_ = true;

  setCheckedIfDifferent(bones_, s.showSkeleton);
  setCheckedIfDifferent(specular_, s.specularOn != 0);
  // The groups are exclusive: checking the current value's button unchecks the others, so
  // exactly one stays checked.
  for (auto [group, value] : {std::pair{shadowGroup_, s.shadowMode},
                              std::pair{meshModeGroup_, s.meshRenderMode},
                              std::pair{stereoGroup_, s.stereoMode}})
    if (QAbstractButton* b = group->button(value)) setCheckedIfDifferent(b, true);

  refreshFocusBox(modelUpDown_, modelBuddy_, scene.modelCount(), s.focusModel, shownModelBuddy_);
  refreshFocusBox(lightUpDown_, lightBuddy_, static_cast<int>(scene.lights.size()),
                  s.selectedLight, shownLightBuddy_);

  setSliderIfDifferent(speedSlider_, static_cast<int>(kSpeedPerUnit * s.animSpeed + kSpeedCentre));
  setSliderIfDifferent(timeSlider_,
                       static_cast<int>(std::fmod(s.animTime, kTimeWindow) / kTimeWindow * 1000));
  setSliderIfDifferent(eyeSlider_, static_cast<int>(1000 / kMaxEyeDistance * s.stereoSeparation));
  setEnabledIfDifferent(eyeSlider_, s.stereoMode != StereoOff);
  setEnabledIfDifferent(eyeLabel_, s.stereoMode != StereoOff);

  setText(speedText_, shownSpeed_, s.animSpeed);
  setText(timeText_, shownTime_, s.animTime);

  setCheckedIfDifferent(active_, s.camAnimActive && s.camAnimLoaded);
  setEnabledIfDifferent(active_, s.camAnimLoaded);

  // The file box is rewritten only when the focused slot's file changed.
  const std::optional<std::string> none;
  const std::optional<std::string>& file =
      s.focusModel >= 0 && s.focusModel < scene.modelCount() ? scene.modelSlots[s.focusModel].file
                                                             : none;
  if (file != shownFile_) {
    shownFile_ = file;
    fileBox_->setPlainText(file ? textOf(file->c_str()) : QString());
  }
  busy_ = false;

  fillModelTrees(s.focusModel);
  if (Model* model = scene.model(treeSlot_)) mirrorTreeChecks(*model);
}

}  // namespace dravik
