/*
 * Registers the compiled-in images at most once, however often called.
 */
#include "images.h"

#include <QtCore/qglobal.h>

void KsInitResources()
{
    static const bool once = [] {
        Q_INIT_RESOURCE(images);
        return true;
    }();
    (void)once;
}
