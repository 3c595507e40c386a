#pragma once

class DocBusinessController;
class DocTabPage;

// Installs the services a document controller takes from the features' modes, the cloud drive
// and the dialogs; once per program, before the first controller (DocTabPage calls it; a program
// that makes controllers without a tab calls it first). Repeated calls do nothing. GUI thread.
void installDocControllerServices();

// Hands the controller the tab that shows its document, once the tab's page view exists.
void hostDocumentInTab(DocBusinessController& controller, DocTabPage& tab);
