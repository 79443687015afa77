// The controls of the main window, at the places and sizes of the design (in twips).

#include "app/forms/form_main.h"
#include "app/forms/form_twips.h"
#include "app/forms/grow_layout.h"
#include "app/forms/picture_box.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

namespace vimo {

namespace {

// Client area of the window at its design size.
constexpr int kClientWidthTwips = 9585;
constexpr int kClientHeightTwips = 6585;

QFont ButtonFont() {
    return DesignFont(QStringLiteral("Arial"), 9, true);
}

template <typename W> W* Place(W* widget, const char* name, QRect rect) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(rect);
    return widget;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect rect) {
    auto* button = Place(new QPushButton(caption, parent), name, rect);
    button->setFont(ButtonFont());
    button->setAutoDefault(false);
    return button;
}

QListWidget* MakeList(QWidget* parent, const char* name, const QString& holds, QRect rect,
                      QAbstractItemView::SelectionMode mode) {
    auto* list = Place(new QListWidget(parent), name, rect);
    list->setAccessibleName(holds);
    list->setSelectionMode(mode);
    list->setUniformItemSizes(true);
    return list;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect rect) {
    auto* label = Place(new QLabel(text, parent), name, rect);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// Decorative lines that join the labels to the lists: one pixel-pair wide, sunken.
QFrame* MakeLine(QWidget* parent, const char* name, QFrame::Shape shape, QRect rect) {
    auto* line = Place(new QFrame(parent), name, rect);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

void FormMain::buildControls() {
    client_ = new QWidget(this);
    client_->setFont(DesignFont(QStringLiteral("MS Sans Serif"), 8.25, true));
    client_->setMinimumSize(TwipsSize(kClientWidthTwips, kClientHeightTwips));
    client_->installEventFilter(this); // keeps the panel filling the client area
    setCentralWidget(client_);

    panel_ =
        Place(new QFrame(client_), "panel", TwipsRect(0, 0, kClientWidthTwips, kClientHeightTwips));
    panel_->setFrameStyle(QFrame::Panel | QFrame::Raised);

    drivelist_ = Place(new QComboBox(panel_), "drivelist", TwipsRect(150, 90, 2205, 315));
    drivelist_->setAccessibleName(QStringLiteral("Drives"));

    dirlist_ = MakeList(panel_, "dirlist", QStringLiteral("Folders"),
                        TwipsRect(120, 480, 2205, 1155), QAbstractItemView::SingleSelection);

    listFile_ = MakeList(panel_, "listFile", QStringLiteral("Graphic Files"),
                         TwipsRect(2400, 120, 2205, 2010), QAbstractItemView::ExtendedSelection);

    panel3D2_ = Place(new QFrame(panel_), "Panel3D2", TwipsRect(4935, 150, 2895, 2250));
    panel3D2_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel3D2_->setLineWidth(2);
    pictureboxPreview_ =
        Place(new PictureBox(panel3D2_), "pictureboxPreview", TwipsRect(120, 120, 2655, 2010));
    pictureboxPreview_->setAccessibleName(QStringLiteral("Preview"));

    buttonQuit_ =
        MakeButton(panel_, "buttonQuit", QStringLiteral("Quit"), TwipsRect(8490, 150, 945, 465));
    buttonQuit_->setFont(DesignFont(QStringLiteral("Arial"), 9.75, true, true));

    listArchives_ =
        MakeList(panel_, "listArchives", QStringLiteral("Archives"),
                 TwipsRect(120, 1680, 2205, 1425), QAbstractItemView::ExtendedSelection);
    listArchives_->setSortingEnabled(true);

    buttonRefresh_ = MakeButton(panel_, "buttonRefresh", QStringLiteral("Refresh"),
                                TwipsRect(3420, 2190, 1215, 315));

    label1_ = MakeLabel(panel_, "Label1", QStringLiteral("Graphic Files"),
                        TwipsRect(2370, 2520, 2205, 195));
    SetTextColour(label1_, QColor(0, 0, 255));
    label1_->setBuddy(listFile_);

    buttonClear_ =
        MakeButton(panel_, "buttonClear", QStringLiteral("Clear"), TwipsRect(6090, 2670, 735, 345));

    label3_ = MakeLabel(panel_, "Label3", QStringLiteral("Archive Files"),
                        TwipsRect(2760, 2820, 1305, 255));
    SetTextColour(label3_, QColor(0, 128, 0));

    listFiles_ = MakeList(panel_, "listFiles", QStringLiteral("Archive Files"),
                          TwipsRect(120, 3390, 9345, 1110), QAbstractItemView::ExtendedSelection);
    listFiles_->setFont(DesignFont(QStringLiteral("Courier New"), 8.25, true));
    label3_->setBuddy(listFiles_);

    labelArchive_ = MakeLabel(panel_, "labelArchive", QStringLiteral("No Archive Chosen"),
                              TwipsRect(120, 4590, 9345, 195));
    labelArchive_->setAlignment(Qt::AlignCenter);
    labelArchive_->setAutoFillBackground(false); // transparent over the panel

    panelMessage_ = MakeLabel(panel_, "panelMessage", QString(), TwipsRect(2670, 5340, 4395, 345));
    panelMessage_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panelMessage_->setAlignment(Qt::AlignCenter);
    panelMessage_->setAccessibleName(QStringLiteral("Status"));

    panelPercent_ =
        Place(new QProgressBar(panel_), "panelPercent", TwipsRect(2670, 5760, 4395, 345));
    // Tenths of a percent, so that a fractional percentage still moves the fill.
    panelPercent_->setRange(0, 1000);
    panelPercent_->setFormat(QStringLiteral("%p%"));
    panelPercent_->setAlignment(Qt::AlignCenter);
    panelPercent_->setAccessibleName(QStringLiteral("Progress"));
    panelPercent_->hide();

    MakeLine(panel_, "Line1", QFrame::VLine, TwipsRect(2460, 2130, 30, 390));
    MakeLine(panel_, "Line3", QFrame::VLine, TwipsRect(2850, 3075, 30, 315));

    // These two lie above the panel, directly on the client area.
    buttonSearch_ = MakeButton(client_, "buttonSearch", QStringLiteral("Search"),
                               TwipsRect(4380, 4920, 885, 345));
    MakeLine(client_, "Line2", QFrame::HLine, TwipsRect(2325, 2940, 435, 30));

    // Keyboard order: disk panes and archives on the left, then the file pane and preview,
    // then the member list and its search, Quit last.
    QWidget* order[] = {drivelist_,     dirlist_,           listArchives_, listFile_,
                        buttonRefresh_, pictureboxPreview_, buttonClear_,  listFiles_,
                        buttonSearch_,  buttonQuit_};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    buildGrowth();
}

// A larger window (the program starts maximised) shares its extra width among the three columns
// of the top half (disk panes and archives, file pane, preview) and its extra height between
// those and the member list; what stands below the member list keeps its place at the bottom.
void FormMain::buildGrowth() {
    const GrowLayout::Bands columns = {{TwipsToPixelsX(120), TwipsToPixelsX(2325)},
                                       {TwipsToPixelsX(2400), TwipsToPixelsX(4605)},
                                       {TwipsToPixelsX(4935), TwipsToPixelsX(7830)}};
    const GrowLayout::Bands whole = {{TwipsToPixelsX(120), TwipsToPixelsX(9465)}};
    growth_ = std::make_unique<GrowLayout>(
        TwipsSize(kClientWidthTwips, kClientHeightTwips),
        GrowLayout::Bands{{TwipsToPixelsY(120), TwipsToPixelsY(3105)},
                          {TwipsToPixelsY(3390), TwipsToPixelsY(4500)}});
    using G = GrowLayout;
    auto* line1 = panel_->findChild<QFrame*>(QStringLiteral("Line1"));
    auto* line2 = client_->findChild<QFrame*>(QStringLiteral("Line2"));
    auto* line3 = panel_->findChild<QFrame*>(QStringLiteral("Line3"));
    growth_->add(drivelist_, columns, G::Across);
    growth_->add(dirlist_, columns, G::Both);
    growth_->add(listArchives_, columns, G::Both);
    growth_->add(listFile_, columns, G::Both);
    growth_->add(panel3D2_, columns, G::Both);
    growth_->add(buttonQuit_, columns, G::Fixed);
    growth_->add(listFiles_, whole, G::Both);
    // Under the file pane: its button, and its caption joined to it by a line.
    growth_->addBelow(buttonRefresh_, listFile_, columns);
    growth_->addBelow(line1, listFile_, columns);
    growth_->addBelow(label1_, listFile_, columns, G::Across);
    growth_->addBelow(buttonClear_, panel3D2_, columns);
    // The member list's caption, joined to it and to the archive list by lines.
    growth_->addAbove(label3_, listFiles_, columns, G::Across);
    growth_->addAbove(line3, listFiles_, columns);
    growth_->addAbove(line2, listFiles_, columns, G::Across);
    for (QWidget* below :
         {static_cast<QWidget*>(labelArchive_), static_cast<QWidget*>(panelMessage_),
          static_cast<QWidget*>(panelPercent_)})
        growth_->add(below, whole, G::Across);
    growth_->add(buttonSearch_, whole, G::Fixed);
}

} // namespace vimo
