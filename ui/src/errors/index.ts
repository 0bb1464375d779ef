export { errText, ERROR_TABLE } from './errText';
