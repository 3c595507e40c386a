#pragma once

// Installs the services a document controller takes from the tab, the page view, the features'
// mode managers, the cloud drive and the dialogs; once per program, before the first controller
// (DocTabPage calls it; a program that makes controllers without a tab calls it first). Repeated
// calls do nothing. GUI thread.
void installDocControllerServices();
