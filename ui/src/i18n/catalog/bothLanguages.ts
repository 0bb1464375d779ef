// For the unit tests: both languages' texts known from the start, so a test may switch languages at will.
import { provideTexts } from '..';
import { enTexts, svTexts } from '.';

provideTexts('sv', svTexts);
provideTexts('en', enTexts);
