#pragma once
// The controls of a trigger or action form of the host's event editor, as
// the host hands them to a plug-in to be placed.
//
// The host builds the form from the plug-in's form description: for a list
// or text-box row it makes a label and then the control, for a check-box row
// the check box alone, in row order. Positions count from 1 in that order.
// Sizes and positions are twips; Alignment 0 left, 1 right, 2 centre.

#include "platform/errors.h"

#include <QString>

namespace host {

class FormControl
{
public:
    virtual ~FormControl() = default;
    virtual int Top() const = 0;
    virtual void setTop(int v) = 0;
    virtual int Left() const = 0;
    virtual void setLeft(int v) = 0;
    virtual int Width() const = 0;
    virtual void setWidth(int v) = 0;
    virtual int Height() const = 0;
    virtual void setHeight(int v) = 0;
    virtual int Alignment() const = 0;
    virtual void setAlignment(int v) = 0;
    virtual QString text() const = 0;
    virtual void setText(const QString &v) = 0;
};

class FormControls
{
public:
    virtual ~FormControls() = default;
    virtual int Count() const = 0;
    // The control at a position from 1; HostError when there is none.
    virtual FormControl &Item(int position) = 0;
};

} // namespace host
