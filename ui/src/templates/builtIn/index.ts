export { builtInTemplates, findBuiltInTemplate, localizeLayerNames, type BuiltInTemplate, type PageRecipe, type TemplateCollection } from './catalogue';
export { builtInTemplateDocument, fillSampleCopy, sampleCopyFor } from './instantiate';
export { TEXT_ROLES, ellipse, photoSlot, rectangle, signature, textBox, textFit, type TextRole } from './builders';
