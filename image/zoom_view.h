#pragma once
// A picture seen through a window at any zoom: where the view stands (ZoomState: the zoom,
// the picture point at the view's top-left, fitting, stepping, zooming about a point,
// panning, all in device pixels), the reduced copies that make zooming out smooth
// (ZoomPyramid, made once per change of the picture, never per frame), and drawing the part
// that shows (RenderZoomed: only the visible part is converted, whatever the depth).
// No widgets: the image window draws what this makes.

#include "image/lib/imglib.h"

#include <QImage>

#include <cstdint>
#include <vector>

namespace vimo {

// Zoom factors are device pixels per picture pixel. The steps of "+" and "-" run through
// these, from 1/32 to 32.
inline constexpr double kZoomSteps[] = {1.0 / 32, 1.0 / 24, 1.0 / 16, 1.0 / 12, 1.0 / 8, 1.0 / 6,
                                        1.0 / 4,  1.0 / 3,  1.0 / 2,  2.0 / 3,  1.0,     1.5,
                                        2.0,      3.0,      4.0,      6.0,      8.0,     12.0,
                                        16.0,     24.0,     32.0};

class ZoomState {
public:
    // A picture of width x height pixels in a view of viewWidth x viewHeight device pixels;
    // one to one at the top-left corner.
    void Reset(int32_t pictureWidth, int32_t pictureHeight, int32_t viewWidth, int32_t viewHeight);
    // The view's size changed (resize, maximise, another screen); the picture point at the
    // view's top-left stays, clamped.
    void SetViewSize(int32_t viewWidth, int32_t viewHeight);
    // The picture changed size (resize, a new picture); zoom and position are kept, clamped.
    void SetPictureSize(int32_t pictureWidth, int32_t pictureHeight);

    // One to one at the top-left corner.
    void OneToOne();
    // The whole picture in the view, centred: the largest zoom at which it fits (the exact
    // factor, not a step), never above one, so a picture smaller than the view stays one to
    // one at the top-left corner.
    void Fit();
    // The next step of kZoomSteps strictly larger (in) or smaller (out) than the zoom (from a
    // fitted zoom too; nothing past the ends), about the view point (x, y) in device pixels
    // (the view's centre for the keys): the picture point under it stays under it as far as
    // the clamping allows. Arriving at one to one, the origin is rounded to whole pixels.
    void StepAbout(bool in, double x, double y);
    // Moves the view by (dx, dy) device pixels (dragging moves it by minus the pointer's
    // motion), clamped: along an axis where the shown picture is larger than the view the
    // origin stays within 0 ... picture - view / zoom; along one where it is not, it is 0.
    void PanBy(double dx, double dy);

    double zoom() const { return zoom_; }
    bool oneToOne() const { return zoom_ == 1.0; }
    // The picture point at the view's top-left, in picture pixels.
    double originX() const { return originX_; }
    double originY() const { return originY_; }
    // The picture's size on screen at this zoom, in device pixels, and whether it is larger
    // than the view (then there is something to scroll to).
    double shownWidth() const { return pictureWidth_ * zoom_; }
    double shownHeight() const { return pictureHeight_ * zoom_; }
    bool LargerThanView() const { return shownWidth() > viewWidth_ || shownHeight() > viewHeight_; }
    int32_t viewWidth() const { return viewWidth_; }
    int32_t viewHeight() const { return viewHeight_; }
    // Where a picture smaller than the view is drawn: its top-left in the view, in whole device
    // pixels (0 at one to one, where the picture keeps the top-left corner; centred at any
    // other zoom, fitted, zoomed out or in; 0 along an axis where it is larger than the view).
    double marginX() const;
    double marginY() const;

private:
    void Clamp();

    int32_t pictureWidth_ = 0;
    int32_t pictureHeight_ = 0;
    int32_t viewWidth_ = 0;
    int32_t viewHeight_ = 0;
    double zoom_ = 1.0;
    double originX_ = 0;
    double originY_ = 0;
};

// Reduced copies of a picture: level k is the picture at 1 / 2^k, area averaged, in 24 bits
// (QImage::Format_RGB888; about a third of the picture in 24 bits for all levels), down to the
// level whose longer side is at most 256 pixels. Level k + 1 is level k (level 1: the picture,
// any depth, its rows turned into RGB once) halved: each pixel the rounded mean of a 2 x 2
// block, the last column and row of an odd size the mean of the pixels there are. Level 0 is
// the picture itself and is not copied. Built on several threads for a large picture.
class ZoomPyramid {
public:
    // Builds the levels from the picture (any depth); false when memory runs out (the levels
    // made so far are kept, drawing falls back to them or the picture).
    bool Build(const imglib::ImageDescriptor& picture);
    void Clear();
    // Levels 1, 2, ...; empty before Build.
    int levels() const { return static_cast<int>(levels_.size()); }
    const QImage& level(int k) const { return levels_[static_cast<size_t>(k - 1)]; }

private:
    std::vector<QImage> levels_;
};

// Draws what the view shows into out: an image of viewWidth x viewHeight device pixels
// (Format_RGB32, white where the picture does not reach; remade at that size, keeping its
// device pixel ratio, when it is not), the picture at the state's zoom and position. At one to
// one and above each device pixel takes the picture pixel under its centre (at one exactly a
// straight copy, above it crisp blocks); below, each device pixel is the area average (a box
// filter over its footprint) of the pixels of the pyramid's level k with 1 / 2^k >= zoom, the
// nearest at or above the zoom, so the footprint is at most two level pixels; levels missing
// from the pyramid, or made from a picture of another size, fall back to the deepest usable one
// or the picture. Only the rows and columns that show are read and converted, whatever the
// depth. False when out cannot be made or the picture is unusable (out is then white).
bool RenderZoomed(const imglib::ImageDescriptor& picture, const ZoomPyramid& pyramid,
                  const ZoomState& state, QImage& out);

} // namespace vimo
