/*
 * Works out where each control goes when a form is larger than its design. Extra pixels are spread
 * over bands of the design, and apply goes through the recorded controls in the order they were
 * added, so a control can be placed from the new position of an earlier one. A window at or below
 * the design size gets the design geometry back.
 */
#include "app/forms/grow_layout.h"

#include <algorithm>
#include <cmath>

namespace vimo {

int MapThroughBands(int v, int extra, const GrowLayout::Bands& bands) {
    if (extra <= 0 || bands.empty())
        return v;
    // Each band passed lends its share in full, the band v lies in in proportion.
    double moved = 0;
    // With bands 0-100 and 200-300 and 40 extra pixels, v = 250 has passed the first band (20) and
    // half of the second (10), so it goes to 280. A band's end must lie beyond its start, as their
    // difference is the divisor.
    for (const auto& [start, end] : bands) {
        const double through = std::clamp(double(v - start) / double(end - start), 0.0, 1.0);
        moved += through * extra / double(bands.size());
    }
    return v + int(std::lround(moved));
}

GrowLayout::GrowLayout(QSize designSize, Bands down)
    : designSize_(designSize), down_(std::move(down)) {}

void GrowLayout::add(QWidget* control, const Bands& across, Grow grow) {
    append(control, across, grow, Anchor::None, nullptr);
}

void GrowLayout::addBelow(QWidget* control, QWidget* anchor, const Bands& across, Grow grow) {
    append(control, across, grow, Anchor::Below, anchor);
}

void GrowLayout::addAbove(QWidget* control, QWidget* anchor, const Bands& across, Grow grow) {
    append(control, across, grow, Anchor::Above, anchor);
}

void GrowLayout::append(QWidget* control, const Bands& across, Grow grow, Anchor anchor,
                        QWidget* to) {
    int anchorIndex = -1;
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].control == to)
            anchorIndex = int(i);
    // An anchor not added earlier is dropped, and the control then follows the bands down.
    if (anchor != Anchor::None && anchorIndex < 0)
        anchor = Anchor::None;
    items_.push_back({control, control->geometry(), across, grow, anchor, anchorIndex});
}

void GrowLayout::apply(QSize size) {
    const int extraX = std::max(0, size.width() - designSize_.width());
    const int extraY = std::max(0, size.height() - designSize_.height());
    placed_.assign(items_.size(), QRect());
    for (size_t i = 0; i < items_.size(); ++i) {
        const Item& item = items_[i];
        const QRect& d = item.design;
        auto mapX = [&](int v) { return MapThroughBands(v, extraX, item.across); };
        auto mapY = [&](int v) { return MapThroughBands(v, extraY, down_); };
        // Along an axis it grows on, both edges follow the bands; else the centre does.
        int left, width, top, height;
        if (item.grow & Across) {
            // The width is the distance between the mapped edges: with one band 0-100 and 50
            // extra, a control from 10 to 90 runs from 15 to 135.
            left = mapX(d.x());
            width = mapX(d.x() + d.width()) - left;
        } else {
            width = d.width();
            left = mapX(d.x() + d.width() / 2) - d.width() / 2;
        }
        height = d.height();
        if (item.anchor == Anchor::Below) {
            const Item& to = items_[item.anchorIndex];
            const QRect& at = placed_[item.anchorIndex];
            // The design gap is kept: 8 pixels below the anchor's bottom stays 8 wherever that
            // bottom now is. An anchored control keeps its height, even if it grows down.
            top = at.y() + at.height() + (d.y() - (to.design.y() + to.design.height()));
        } else if (item.anchor == Anchor::Above) {
            const Item& to = items_[item.anchorIndex];
            const QRect& at = placed_[item.anchorIndex];
            top = at.y() + (d.y() - to.design.y());
        } else if (item.grow & Down) {
            top = mapY(d.y());
            height = mapY(d.y() + d.height()) - top;
        } else {
            top = mapY(d.y() + d.height() / 2) - d.height() / 2;
        }
        placed_[i] = QRect(left, top, width, height);
        // A deleted control leaves a null pointer, but its place is still worked out for those
        // anchored to it.
        if (item.control)
            item.control->setGeometry(placed_[i]);
    }
}

} // namespace vimo
