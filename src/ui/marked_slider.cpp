#include "ui/marked_slider.h"

#include <QPainter>
#include <algorithm>
#include <utility>
#include <QStyle>
#include <QStyleOptionSlider>

namespace dravik {

MarkedSlider::MarkedSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  // The style keeps room for ticks below the groove; this class draws them itself.
  setTickPosition(QSlider::TicksBelow);
}

void MarkedSlider::setMarks(std::vector<int> marks) {
  marks_ = std::move(marks);
  update();
}

void MarkedSlider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionSlider option;
  initStyleOption(&option);
  // Groove and handle as the style draws them, without its evenly spaced ticks.
  option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
  style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);

  // A mark stands where the handle's centre is when the slider holds its value.
  const QRect handle =
      style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  const QRect groove =
      style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
  const int span = width() - handle.width();
  const int top = std::max(groove.bottom(), handle.bottom()) + 2;
  const int length = std::max(3, height() - top - 1);
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                 QPalette::WindowText));
  for (int value : marks_) {
    const int x = QStyle::sliderPositionFromValue(minimum(), maximum(), value, span,
                                                  option.upsideDown) +
                  handle.width() / 2;
    painter.drawLine(x, top, x, top + length - 1);
  }
}

}  // namespace dravik
