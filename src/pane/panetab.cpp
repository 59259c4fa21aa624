#include "pane/panetab.h"

#include "model/directorymodel.h"

PaneTab::PaneTab() : m_model(new DirectoryModel) {}

PaneTab::~PaneTab()
{
    m_model->setOnChange({});
    m_model->shutdown();
    // The model may be the sender of a callback that is still on the stack.
    m_model->deleteLater();
}
