// A horizontal slider with tick marks at chosen positions only (QSlider draws them at every
// multiple of one interval).
#pragma once

#include <QSlider>
#include <vector>

namespace dravik {

class MarkedSlider : public QSlider {
 public:
  explicit MarkedSlider(QWidget* parent = nullptr);

  // The slider values that get a tick mark below the groove.
  void setMarks(std::vector<int> marks);
  const std::vector<int>& marks() const { return marks_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<int> marks_;
};

}  // namespace dravik
