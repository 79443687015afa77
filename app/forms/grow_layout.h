#pragma once
// A form laid out at its design size that uses a larger window: bands across and down take
// the extra room in equal shares, so that lists and frames grow while buttons, labels and lines
// keep their size and move with what they stand beside. At the design size every control
// stays exactly where it was placed.

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <utility>
#include <vector>

namespace vimo {

class GrowLayout {
public:
    // Stretches of the design, [start, end) in pixels, that share the extra room equally.
    using Bands = std::vector<std::pair<int, int>>;
    enum Grow { Fixed = 0, Across = 1, Down = 2, Both = Across | Down };

    GrowLayout(QSize designSize, Bands down);

    // The control's present geometry is its design place. Along an axis it grows on, both
    // edges follow the bands; along a fixed axis its centre does, and its size stays.
    void add(QWidget* control, const Bands& across, Grow grow);
    // As add, but down it keeps its design distance below `anchor`'s bottom edge (a caption or
    // button under a list) or above `anchor`'s top edge; `anchor` was added before.
    void addBelow(QWidget* control, QWidget* anchor, const Bands& across, Grow grow = Fixed);
    void addAbove(QWidget* control, QWidget* anchor, const Bands& across, Grow grow = Fixed);

    // Places every control for a client area of `size` (no smaller than the design).
    void apply(QSize size);

private:
    enum class Anchor { None, Below, Above };
    struct Item {
        QPointer<QWidget> control;
        QRect design;
        Bands across;
        Grow grow;
        Anchor anchor;
        int anchorIndex; // into items_
    };
    void append(QWidget* control, const Bands& across, Grow grow, Anchor anchor, QWidget* to);

    QSize designSize_;
    Bands down_;
    std::vector<Item> items_;
    std::vector<QRect> placed_; // where apply put each item, for the anchored ones
};

// Where design coordinate v goes when `extra` pixels are shared by the bands.
int MapThroughBands(int v, int extra, const GrowLayout::Bands& bands);

} // namespace vimo
