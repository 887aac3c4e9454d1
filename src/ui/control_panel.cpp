#include "ui/control_panel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "anim/animation_reader.h"
#include "model/model.h"
#include "platform/platform.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"
#include "ui/export_action.h"
#include "ui/marked_slider.h"

namespace dravik {

namespace {

// Slider scales: speed 0 at the middle, 125 positions per unit, so the ends are -4 and 4; the
// time slider spans a five-second window; the eye slider a distance of 20.
constexpr int kSliderRange = 1000;
constexpr double kSpeedCentre = 500, kSpeedPerUnit = 125;
constexpr double kTimeWindow = 5.0;
constexpr double kMaxEyeDistance = 20.0;

// The pages stack their controls in layouts, in the platform's own font, so that every caption
// gets the room it needs; a page taller or wider than the strip scrolls. The strip is narrow:
// frames and pages keep no margins at their sides beyond the style's own.
constexpr int kMargin = 2, kSpacing = 4;

QVBoxLayout* pageLayout(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, kMargin, 0, kMargin);
  layout->setSpacing(kSpacing);
  return layout;
}

// A group: its caption, which wraps where the strip is too narrow for it, over a frame that holds
// the group's controls. Returns the frame's layout.
QVBoxLayout* group(QVBoxLayout* page, const char* title, int stretch = 0) {
  auto* caption = new QLabel(QString::fromLatin1(title));
  caption->setWordWrap(true);
  page->addWidget(caption);
  auto* frame = new QGroupBox;
  frame->setAccessibleName(caption->text());
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(0, kMargin, 0, kMargin);
  layout->setSpacing(kSpacing);
  page->addWidget(frame, stretch);
  return layout;
}

template <class W>
W* named(W* widget, const char* id) {
  if (id) widget->setObjectName(QString::fromLatin1(id));
  return widget;
}

QLabel* label(const char* text, const char* id = nullptr, bool right = false) {
  QLabel* l = named(new QLabel(QString::fromLatin1(text)), id);
  if (right) l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return l;
}

QPushButton* button(const char* text, const char* id) {
  QPushButton* b = named(new QPushButton(QString::fromLatin1(text)), id);
  b->setAutoDefault(false);
  // A push button asks for a width of its own beyond its text; here the text, the style's
  // margins and the frame are enough, so that short buttons share a row.
  const int margin = b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
  b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text()) + 2 * margin + 4);
  return b;
}

QCheckBox* checkBox(const char* text, const char* id) {
  return named(new QCheckBox(QString::fromLatin1(text)), id);
}

QRadioButton* radio(QButtonGroup* group, int value, const char* text, const char* id) {
  QRadioButton* r = named(new QRadioButton(QString::fromLatin1(text)), id);
  group->addButton(r, value);
  return r;
}

template <class S = QSlider>
S* slider(const char* id) {
  S* s = named(new S, id);
  s->setOrientation(Qt::Horizontal);
  s->setRange(0, kSliderRange);
  return s;
}

// An up-down control: only its arrows show; the buddy text beside it shows the position.
QSpinBox* upDown(const char* id) {
  QSpinBox* s = named(new QSpinBox, id);
  s->setRange(0, 0);
  s->setStyleSheet(QStringLiteral("QSpinBox { color: transparent; }"));
  QStyleOptionSpinBox option;
  option.initFrom(s);
  option.rect = QRect(0, 0, 100, s->sizeHint().height());
  option.frame = true;
  option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame;
  const QRect up = s->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, s);
  const int frame = s->style()->pixelMetric(QStyle::PM_SpinBoxFrameWidth, &option, s);
  s->setFixedWidth(option.rect.width() - up.left() + frame + 2);
  return s;
}

// "Current Model:" and the like: the caption, then the buddy and its up-down; the two go onto a
// line below the caption where the strip is too narrow for all three.
QFormLayout* captionRow(const char* caption, QWidget* field) {
  auto* form = new QFormLayout;
  form->setContentsMargins(0, 0, 0, 0);
  form->setRowWrapPolicy(QFormLayout::WrapLongRows);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->addRow(label(caption), field);
  return form;
}

// Widgets side by side; a text among them takes the width to spare.
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing = kSpacing) {
  auto* holder = new QWidget;
  auto* layout = new QHBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  for (QWidget* w : widgets) layout->addWidget(w, w->inherits("QLabel") ? 1 : 0);
  return holder;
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
  // The four titles in the platform's font are wider together than the strip: the tabs stand
  // down its left side, where each has room for its whole title, and never shorten it.
  tabBar()->setObjectName(QStringLiteral("1017"));
  setTabPosition(QTabWidget::West);
  setDocumentMode(true);  // no frame around the pages: its pixels go to the controls
  setElideMode(Qt::ElideNone);
  setUsesScrollButtons(true);
  tabBar()->setExpanding(false);

  const char* resources[4] = {"RENDER", "SCENE", "ANIM", "MODEL"};
  const char* titles[4] = {"Rendering", "Scene", "Animation", "Model"};
  for (int i = 0; i < 4; ++i) {
    pages_[i] = new QWidget;
    pages_[i]->setObjectName(QString::fromLatin1(resources[i]));
  }
  buildRenderPage(pages_[RenderPage]);
  buildScenePage(pages_[ScenePage]);
  buildAnimPage(pages_[AnimPage]);
  buildModelPage(pages_[ModelPage]);
  // Each page scrolls where the strip is too low (or too narrow) for it.
  for (int i = 0; i < 4; ++i) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidget(pages_[i]);
    addTab(scroll, QString::fromLatin1(titles[i]));
    setTabToolTip(i, QString::fromLatin1(titles[i]));
  }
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
  QVBoxLayout* layout = pageLayout(page);

  specular_ = checkBox("Specular", "1009");
  connect(specular_, &QCheckBox::clicked, this, [&s](bool on) { s.specularOn = on ? 1 : 0; });
  bones_ = checkBox("Bones...", "1003");
  connect(bones_, &QCheckBox::clicked, this, [this, &s](bool on) {
    s.showSkeleton = on;
    if (!on) return;
    showPage(ModelPage);
    setBoneChecks(s.focusModel, 1);
  });
  layout->addWidget(specular_);
  layout->addWidget(bones_);

  QVBoxLayout* shadows = group(layout, "Shadows");
  shadowGroup_ = new QButtonGroup(page);
  shadows->addWidget(radio(shadowGroup_, ShadowNormal, "Shadows (normal)", "1004"));
  shadows->addWidget(radio(shadowGroup_, ShadowDebug, "Shadows (debug)", "1005"));
  shadows->addWidget(radio(shadowGroup_, ShadowOff, "Shadows Off", "1006"));
  QVBoxLayout* meshModes = group(layout, "Mesh Render Mode");
  meshModeGroup_ = new QButtonGroup(page);
  meshModes->addWidget(radio(meshModeGroup_, MeshNormal, "normal", "1007"));
  meshModes->addWidget(radio(meshModeGroup_, MeshWireframeOverlay, "Wireframe Overlay", "1008"));
  meshModes->addWidget(radio(meshModeGroup_, MeshAnalyzer, "Mesh Analyzer", "1011"));
  QVBoxLayout* stereo = group(layout, "Stereo Render");
  stereoGroup_ = new QButtonGroup(page);
  stereo->addWidget(radio(stereoGroup_, StereoOff, "Stereo Off", "1012"));
  stereo->addWidget(radio(stereoGroup_, StereoParallel, "Parallel Stereo", "1013"));
  stereo->addWidget(radio(stereoGroup_, StereoCrossed, "Crossview Stereo", "1014"));
  connect(shadowGroup_, &QButtonGroup::idClicked, this, [&s](int v) { s.shadowMode = v; });
  connect(meshModeGroup_, &QButtonGroup::idClicked, this, [&s](int v) { s.meshRenderMode = v; });
  connect(stereoGroup_, &QButtonGroup::idClicked, this, [&s](int v) { s.stereoMode = v; });

  eyeLabel_ = label("Eye distance:", "1041");
  eyeSlider_ = slider("1040");
  eyeLabel_->setEnabled(false);
  eyeSlider_->setEnabled(false);
  stereo->addWidget(eyeLabel_);
  stereo->addWidget(eyeSlider_);
  connect(eyeSlider_, &QSlider::valueChanged, this, [this, &s](int position) {
    if (!busy_) s.stereoSeparation = static_cast<float>(position / 1000.0 * kMaxEyeDistance);
  });
  layout->addStretch(1);
}

// --- Scene page ------------------------------------------------------------------------------

void ControlPanel::buildScenePage(QWidget* page) {
  ViewerState& s = context_.state;
  QVBoxLayout* layout = pageLayout(page);

  QVBoxLayout* models = group(layout, "Models:");
  modelBuddy_ = label("Static", "1019", true);
  modelUpDown_ = upDown("1018");
  models->addLayout(captionRow("Current Model:", row({modelBuddy_, modelUpDown_})));
  connect(modelUpDown_, &QSpinBox::valueChanged, this, [this, &s](int v) {
    if (busy_) return;
    s.focusModel = v;
    modelBuddy_->setNum(v);
  });
  // The whole path shows, broken across lines wherever it must be.
  fileBox_ = named(new QPlainTextEdit, "1039");
  fileBox_->setReadOnly(true);
  fileBox_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  fileBox_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  fileBox_->setFixedHeight(3 * fileBox_->fontMetrics().lineSpacing() +
                           2 * (fileBox_->frameWidth() + kMargin + 2));
  models->addWidget(fileBox_);
  QPushButton* loadMesh = button("Load Mesh...", "1025");
  QPushButton* loadAnim = button("Load Anim...", "1001");
  QPushButton* addSlot = button("Add New...", "1030");
  QPushButton* removeSlot = button("Remove", "1002");
  QPushButton* exportModel = button("Export glTF...", "1034");
  for (QPushButton* b : {loadMesh, loadAnim, addSlot, removeSlot, exportModel})
    models->addWidget(b);
  connect(loadMesh, &QPushButton::clicked, this, [this] { loadMeshClicked(); });
  connect(loadAnim, &QPushButton::clicked, this, [this] {
    LoadTargets t = targets();
    loadAnimationAction(t);
  });
  connect(addSlot, &QPushButton::clicked, this, [this] { addSlotClicked(); });
  connect(removeSlot, &QPushButton::clicked, this, [this] { removeSlotClicked(); });
  connect(exportModel, &QPushButton::clicked, this, [this] {
    LoadTargets t = targets();
    exportModelInFocusAction(t);
  });

  QVBoxLayout* lights = group(layout, "Lights:");
  lightBuddy_ = label("Static", "1021", true);
  lightUpDown_ = upDown("1020");
  lights->addLayout(captionRow("Current Light:", row({lightBuddy_, lightUpDown_})));
  connect(lightUpDown_, &QSpinBox::valueChanged, this, [this, &s](int v) {
    if (busy_) return;
    s.selectedLight = v;
    lightBuddy_->setNum(v);
  });
  auto colorButton = [this](QVBoxLayout* frame, const char* text, const char* id, ColorChoice c) {
    QPushButton* b = button(text, id);
    frame->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, c] {
      LoadTargets t = targets();
      chooseColorAction(t, c);
    });
  };
  colorButton(lights, "Diffuse...", "1023", ColorChoice::LightDiffuse);
  colorButton(lights, "Specular...", "1024", ColorChoice::LightSpecular);
  QPushButton* addLight = button("Add New", "1028");
  QPushButton* removeLight = button("Remove", "1029");
  lights->addWidget(addLight);
  lights->addWidget(removeLight);
  connect(addLight, &QPushButton::clicked, this, [this] { addLightClicked(); });
  connect(removeLight, &QPushButton::clicked, this, [this] { removeLightClicked(); });

  QVBoxLayout* global = group(layout, "Global Lighting:");
  colorButton(global, "Ambient...", "1026", ColorChoice::Ambient);
  colorButton(global, "Backgrnd...", "1027", ColorChoice::Background);

  QVBoxLayout* camera = group(layout, "MD5 Camera Animation:");
  QPushButton* loadCamera = button("Load...", "1031");
  connect(loadCamera, &QPushButton::clicked, this, [this] {
    LoadTargets t = targets();
    loadCameraAnimationAction(t, context_.cameraModel);
    refreshPanel();
  });
  active_ = checkBox("Active", "1037");
  connect(active_, &QCheckBox::clicked, this,
          [&s](bool on) { s.camAnimActive = on && s.camAnimLoaded ? 1 : 0; });
  camera->addWidget(loadCamera);
  camera->addWidget(active_);
  layout->addStretch(1);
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
  QVBoxLayout* layout = pageLayout(page);

  QVBoxLayout* time = group(layout, "Animation Time:");
  timeText_ = label("0", "1037", true);
  time->addLayout(captionRow("Current Time:", timeText_));
  timeSlider_ = slider("1022");
  time->addWidget(timeSlider_);
  connect(timeSlider_, &QSlider::valueChanged, this, [this, &s](int position) {
    if (busy_) return;
    // The slider scrubs within the current five-second window and pauses the animation.
    s.animTime = (s.animTime - std::fmod(s.animTime, kTimeWindow)) + position / 1000.0 * kTimeWindow;
    s.animSpeed = 0;
  });

  QVBoxLayout* speed = group(layout, "Animation Speed");
  speedText_ = label("0", "1036", true);
  speed->addLayout(captionRow("Current Speed:", speedText_));
  auto* marked = slider<MarkedSlider>("1031");
  // Marks at speed 0 and speed 1.
  marked->setMarks(
      {static_cast<int>(kSpeedCentre), static_cast<int>(kSpeedCentre + kSpeedPerUnit)});
  speedSlider_ = marked;
  speed->addWidget(speedSlider_);
  connect(speedSlider_, &QSlider::valueChanged, this, [this, &s](int position) {
    if (!busy_) s.animSpeed = static_cast<float>((position - kSpeedCentre) / kSpeedPerUnit);
  });

  auto speedButton = [this, &s](const char* text, const char* id, float value) {
    QPushButton* b = button(text, id);
    connect(b, &QPushButton::clicked, this, [&s, value] { s.animSpeed = value; });
    return b;
  };
  speed->addWidget(row({speedButton("-4x", "1033", -4), speedButton("0x", "1030", 0),
                        speedButton("1x", "1029", 1), speedButton("4x", "1032", 4)},
                       2));

  // A glTF file may hold several animations of its own: the one chosen here plays (N steps on).
  QVBoxLayout* own = group(layout, "Animations in the Model File:");
  ownAnimations_ = named(new QComboBox(page), "1052");
  ownAnimations_->setEnabled(false);
  own->addWidget(ownAnimations_);
  connect(ownAnimations_, &QComboBox::activated, this, [this](int index) {
    if (busy_) return;
    if (Model* model = context_.scene.model(context_.state.focusModel))
      playNodeAnimation(*model, index);
  });
  layout->addStretch(1);
}

// --- Model page ------------------------------------------------------------------------------

void ControlPanel::buildModelPage(QWidget* page) {
  ViewerState& s = context_.state;
  QVBoxLayout* layout = pageLayout(page);

  // The trees take the height the page has to spare, the bones more of it.
  QVBoxLayout* bones = group(layout, "Bones", 3);
  boneTree_ = named(new QTreeWidget, "1043");
  bones->addWidget(boneTree_, 1);
  QVBoxLayout* meshes = group(layout, "Meshes", 2);
  meshTree_ = named(new QTreeWidget, "1046");
  meshes->addWidget(meshTree_, 1);
  for (QTreeWidget* tree : {boneTree_, meshTree_}) {
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    // Names are never shortened: the column is as wide as its widest name and the tree scrolls
    // sideways when that is wider than the tree.
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tree->setTextElideMode(Qt::ElideNone);
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tree->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  }
  // A few rows at least; the page does not grow to the trees' own wish, which would make it
  // scroll in a strip of ordinary height.
  boneTree_->setMinimumHeight(8 * boneTree_->fontMetrics().height());
  meshTree_->setMinimumHeight(5 * meshTree_->fontMetrics().height());
  for (QTreeWidget* tree : {boneTree_, meshTree_})
    tree->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
  boneTree_->setRootIsDecorated(true);
  meshTree_->setRootIsDecorated(false);
  connect(boneTree_, &QTreeWidget::itemChanged, this, [this] { readBoneChecks(); });
  connect(meshTree_, &QTreeWidget::itemChanged, this, [this] { readMeshChecks(); });

  QPushButton* allBones = button("DrawAll", "1044");
  QPushButton* noBones = button("DrawNone", "1045");
  QPushButton* allMeshes = button("DrawAll", "1047");
  QPushButton* noMeshes = button("DrawNone", "1048");
  bones->addWidget(allBones);
  bones->addWidget(noBones);
  meshes->addWidget(allMeshes);
  meshes->addWidget(noMeshes);
  connect(allBones, &QPushButton::clicked, this, [this, &s] {
    s.showSkeleton = true;
    setBoneChecks(s.focusModel, 1);
  });
  connect(noBones, &QPushButton::clicked, this, [this, &s] {
    s.showSkeleton = true;
    setBoneChecks(s.focusModel, 0);
  });
  connect(allMeshes, &QPushButton::clicked, this, [this, &s] { setMeshChecks(s.focusModel, 1); });
  connect(noMeshes, &QPushButton::clicked, this, [this, &s] { setMeshChecks(s.focusModel, 0); });

  // Kept for the list of model files; never shown.
  modelList_ = named(new QComboBox(page), "1051");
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
      static_cast<int>(boneItems_.size()) == model->jointCount() &&
      static_cast<int>(meshItems_.size()) == model->meshCount()) {
    treesBusy_ = false;
    return;
  }
  treeFile_ = model->fileName;
  treesValid_ = true;
  ++treeBuilds_;
  clearTrees();

  boneItems_.reserve(model->jointCount());
  for (int i = 0; i < model->jointCount(); ++i) {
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

  meshItems_.reserve(model->meshCount());
  for (int i = 0; i < model->meshCount(); ++i) {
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
    for (int i = 0; i < model->jointCount(); ++i) model->setJointHighlighted(i, mode == 1 ? 1 : 0);
  mirrorTreeChecks(*model);
}

void ControlPanel::setMeshChecks(int slot, int mode) {
  fillModelTrees(slot);
  Model* model = context_.scene.model(slot);
  if (!model || slot != treeSlot_) return;
  if (mode != 2)
    for (int i = 0; i < model->meshCount(); ++i) model->setMeshVisible(i, mode == 1 ? 1 : 0);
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

void ControlPanel::refreshOwnAnimations() {
  const Model* model = context_.scene.model(context_.state.focusModel);
  std::vector<std::string> names;
  if (model) names = nodeAnimationNames(*model);
  if (names != shownOwnAnimations_ || context_.state.focusModel != shownOwnAnimationSlot_) {
    shownOwnAnimations_ = names;
    shownOwnAnimationSlot_ = context_.state.focusModel;
    ownAnimations_->clear();
    for (const std::string& name : names) ownAnimations_->addItem(textOf(name.c_str()));
    setEnabledIfDifferent(ownAnimations_, !names.empty());
  }
  const int active = model ? activeNodeAnimation(*model) : -1;
  if (ownAnimations_->currentIndex() != active) ownAnimations_->setCurrentIndex(active);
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
  refreshOwnAnimations();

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
