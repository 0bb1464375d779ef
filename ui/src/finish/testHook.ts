// What end-to-end tests use of the finish sheet (loaded only under WebDriver).
export { answerNextFolderChoice } from './FinishSheet';
