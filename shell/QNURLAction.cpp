/*
 * Adds the action's members to XObject's field table under their own names, in one shared table
 * built on the first call.
 */
#include "shell/QNURLAction.h"

const XFieldTable& QNURLAction::fields() const {
    static const XFieldTable& table = xextend(
        XObject::fields(),
        {xfield("shareBrief", &QNURLAction::shareBrief), xfield("shareImg", &QNURLAction::shareImg),
         xfield("title", &QNURLAction::title), xfield("type", &QNURLAction::type), xfield("url", &QNURLAction::url),
         xfield("missions", &QNURLAction::missions)});
    return table;
}
