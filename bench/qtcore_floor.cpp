// qtcore_floor: a program that links QtCore and does nothing with it, for the start-up
// benchmark's floor: what loading QtCore (and what it brings in) costs any process before it
// runs a line of its own.

#include <QString>

int main() {
    // One use, so that the library is not dropped as unneeded.
    return QString().isNull() ? 0 : 1;
}
