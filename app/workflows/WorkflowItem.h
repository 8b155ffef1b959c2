/*
 * Exposes a shared workflow to QML through read-only properties that read straight from it. They
 * are declared CONSTANT, so bindings are not told of later changes to the title, description,
 * needs or default flag.
 */
#pragma once
// One recipe of the workflow window's list, wrapping one suggested workflow. Two items are the same
// item when they wrap the same workflow.
#include <memory>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "workflow/Workflow.h"

namespace halvora::app {

class WorkflowItem : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Recipes come from the workflow view model.")
    Q_PROPERTY(QString Title READ Title CONSTANT)
    Q_PROPERTY(QString Summary READ Summary CONSTANT)
    Q_PROPERTY(QString Needs READ Needs CONSTANT)
    Q_PROPERTY(bool Recommended READ Recommended CONSTANT)

public:
    // The workflow must not be null: the property getters dereference it unchecked.
    WorkflowItem(std::shared_ptr<engine::workflow::Workflow> workflow, QObject* parent = nullptr)
        : QObject(parent), workflow_(std::move(workflow)) {}

    // Returns a reference to the item's own pointer; copy it to keep the workflow beyond the
    // item's life.
    const std::shared_ptr<engine::workflow::Workflow>& Workflow() const { return workflow_; }
    QString Title() const { return QString::fromStdString(workflow_->Title); }
    QString Summary() const { return QString::fromStdString(workflow_->Description); }
    QString Needs() const { return QStringLiteral("Needs ") + QString::fromStdString(workflow_->Needs); }
    bool Recommended() const { return workflow_->IsDefault; }

    // Compares pointers, so two separate workflows with equal contents differ, and a null item
    // matches nothing.
    bool SameAs(const WorkflowItem* other) const { return other && other->workflow_ == workflow_; }

private:
    std::shared_ptr<engine::workflow::Workflow> workflow_;
};

}  // namespace halvora::app
