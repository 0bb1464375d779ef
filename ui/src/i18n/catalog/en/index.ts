import { account } from './account';
import { accountServices } from './accountServices';
import { common } from './common';
import { editor } from './editor';
import { editorCanvas } from './editorCanvas';
import { editorLibrary } from './editorLibrary';
import { finish } from './finish';
import { finishCarousel } from './finishCarousel';
import { finishErrors } from './finishErrors';
import { finishJobs } from './finishJobs';
import { finishPlan } from './finishPlan';
import { finishPublish } from './finishPublish';
import { finishPubs } from './finishPubs';
import { finishSheet } from './finishSheet';
import { reel } from './reel';
import { start } from './start';
import { startHome } from './startHome';
import { startPdf } from './startPdf';
import { startPresentation } from './startPresentation';
import { startSync } from './startSync';
import { startTemplates } from './startTemplates';
import { system } from './system';
import { work } from './work';

// One table per namespace; every key starts with its namespace, so the order never decides a lookup.
export const namespaces = { account: { ...account, ...accountServices }, common, editor: { ...editor, ...editorLibrary, ...editorCanvas }, finish: { ...finish, ...finishCarousel, ...finishErrors, ...finishJobs, ...finishPublish, ...finishSheet, ...finishPlan, ...finishPubs }, reel, start: { ...start, ...startHome, ...startSync, ...startTemplates, ...startPdf, ...startPresentation }, system, work };
