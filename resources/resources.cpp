/*
 * Decodes both pictures afresh on each call, so a missing or unreadable one gives false.
 */
#include "resources/resources.h"

#include <QImage>

namespace veltrano::resources {

bool PicturesAvailable()
{
    return !QImage(IconPath).isNull() && !QImage(AboutPicturePath).isNull();
}

}  // namespace veltrano::resources
